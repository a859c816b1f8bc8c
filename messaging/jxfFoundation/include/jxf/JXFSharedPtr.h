#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "jxf/JXFRefCounter.h"

class JXFPath;
class JXFString;
template <class T>
class JXFWeakPtr;

/// An owning pointer to a `JXFObject`; the last owner deletes the object, on whichever thread it lets go.
///
/// Different pointers to one object may be used from any threads at once; one pointer variable may not. As with
/// `std::shared_ptr`, `T` need only be complete where the pointer is made from a raw one or dereferenced.
template <class T>
class JXFSharedPtr {
public:
    JXFSharedPtr() = default;
    JXFSharedPtr(std::nullptr_t) {}

    /// Adopts `object`, which must come from `new`. For a pointer to `this`, use `jxfRetain`.
    explicit JXFSharedPtr(T* object) : object_(object), counter_(object) {
        if (counter_) counter_->adopt();
    }

    JXFSharedPtr(const JXFSharedPtr& other) : JXFSharedPtr(other.object_, other.counter_) { addRefObject(); }

    JXFSharedPtr(JXFSharedPtr&& other) noexcept
        : JXFSharedPtr(std::exchange(other.object_, nullptr), std::exchange(other.counter_, nullptr)) {}

    template <class U>
    requires std::is_convertible_v<U*, T*> JXFSharedPtr(const JXFSharedPtr<U>& other)
        : JXFSharedPtr(other.object_, other.counter_) {
        addRefObject();
    }

    template <class U>
    requires std::is_convertible_v<U*, T*> JXFSharedPtr(JXFSharedPtr<U>&& other)
    noexcept : JXFSharedPtr(std::exchange(other.object_, nullptr), std::exchange(other.counter_, nullptr)) {}

    /// Promotes `weak`; the result is empty when the object has died.
    explicit JXFSharedPtr(const JXFWeakPtr<T>& weak) : JXFSharedPtr(weak.lock()) {}

    ~JXFSharedPtr() {
        // The object's destructor may assign to this very pointer.
        while (counter_) releaseObject();
    }

    JXFSharedPtr& operator=(JXFSharedPtr other) noexcept {
        swap(other);
        return *this;
    }

    /// Shares `object` without adopting it; empty when the object is already being destroyed. See `jxfRetain`.
    static JXFSharedPtr retain(T* object) {
        const JXFRefCounter* counter = object;
        return counter && counter->tryIncrementStrongReferenceCount() ? JXFSharedPtr(object, counter) : nullptr;
    }

    void reset(T* object) { JXFSharedPtr(object).swap(*this); }
    void reset() { JXFSharedPtr().swap(*this); }

    void swap(JXFSharedPtr& other) noexcept {
        std::swap(object_, other.object_);
        std::swap(counter_, other.counter_);
    }

    T* get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    /// The same object as a `U`, or an empty pointer when it is none.
    template <class U>
    JXFSharedPtr<U> dynamicCast() const {
        U* converted = dynamic_cast<U*>(object_);
        if (!converted) return nullptr;
        addRefObject();
        return JXFSharedPtr<U>(converted, counter_);
    }

    /// Compares identities, also for strings and paths.
    template <class U>
    bool operator==(const JXFSharedPtr<U>& other) const {
        return counter_ == other.counter_;
    }
    bool operator==(std::nullptr_t) const { return object_ == nullptr; }

    /// Orders strings by their text, paths by their absolute form, and everything else by identity.
    template <class U>
    bool operator<(const JXFSharedPtr<U>& other) const;

private:
    template <class U>
    friend class JXFSharedPtr;
    template <class U>
    friend class JXFWeakPtr;

    /// Takes over a reference that is already counted.
    JXFSharedPtr(T* object, const JXFRefCounter* counter) : object_(object), counter_(counter) {}

    void addRefObject() const {
        if (counter_) counter_->incrementStrongReferenceCount();
    }

    void releaseObject() {
        object_ = nullptr;
        std::exchange(counter_, nullptr)->decrementStrongReferenceCount();
    }

    T* object_ = nullptr;
    // Reaching a virtual base reads the object's vtable pointer, which a constructor on another thread may be writing.
    const JXFRefCounter* counter_ = nullptr;
};

/// Creates a `T` with its first owner.
template <class T, class... Arguments>
JXFSharedPtr<T> jxfMake(Arguments&&... arguments) {
    return JXFSharedPtr<T>(new T(std::forward<Arguments>(arguments)...));
}

/// A strong pointer to `this` that is safe in constructors, destructors (where it is empty) and objects on the stack:
/// it keeps an owned object alive, but never deletes one that no owner has adopted.
template <class T>
JXFSharedPtr<T> jxfRetain(T* object) {
    return JXFSharedPtr<T>::retain(object);
}

// Declared here so that the order of a container never depends on which headers a source file includes.
JXF_API bool jxfContentLess(const JXFString* left, const JXFString* right);
JXF_API bool jxfContentLess(const JXFPath* left, const JXFPath* right);

template <class T>
template <class U>
bool JXFSharedPtr<T>::operator<(const JXFSharedPtr<U>& other) const {
    using Pointee = std::remove_const_t<T>;
    if constexpr (std::is_same_v<Pointee, JXFString> || std::is_same_v<Pointee, JXFPath>) {
        return jxfContentLess(object_, other.object_);
    } else {
        return reinterpret_cast<std::uintptr_t>(counter_) < reinterpret_cast<std::uintptr_t>(other.counter_);
    }
}
