#pragma once

#include "jxf/JXFSharedPtr.h"

/// Throws `JXFBadWeakPtrException`.
[[noreturn]] JXF_API void throwBadWeakPtrException();

/// A pointer to a `JXFObject` that does not keep it alive. It may be made from `this` anywhere, constructors included.
///
/// Weak pointers compare by lifeline, so a dead one never equals one to a new object at the same address.
template <class T>
class JXFWeakPtr {
public:
    JXFWeakPtr() = default;
    JXFWeakPtr(std::nullptr_t) {}
    JXFWeakPtr(T* object) : JXFWeakPtr(object, lifelineOf(object)) {}
    JXFWeakPtr(const JXFWeakPtr& other) : JXFWeakPtr(other.object_, other.lifeline_) {}

    JXFWeakPtr(JXFWeakPtr&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)), lifeline_(std::exchange(other.lifeline_, nullptr)) {}

    template <class U>
    requires std::is_convertible_v<U*, T*> JXFWeakPtr(const JXFSharedPtr<U>& owner)
        : JXFWeakPtr(owner.object_, lifelineOf(owner.counter_)) {}

    // Converting to a virtual base reads the object, so it must be kept from dying meanwhile.
    template <class U>
    requires std::is_convertible_v<U*, T*> JXFWeakPtr(const JXFWeakPtr<U>& other)
        : JXFWeakPtr(other.peek([](U& object) -> T* { return &object; }, static_cast<T*>(nullptr)), other.lifeline_) {}

    ~JXFWeakPtr() {
        if (lifeline_) lifeline_->release();
    }

    JXFWeakPtr& operator=(JXFWeakPtr other) noexcept {
        std::swap(object_, other.object_);
        std::swap(lifeline_, other.lifeline_);
        return *this;
    }

    void reset(T* object = nullptr) { *this = JXFWeakPtr(object); }

    /// A strong pointer to the object, or an empty one when it has died. Any thread.
    JXFSharedPtr<T> lock() const {
        const JXFRefCounter* counter = lifeline_ ? lifeline_->promote() : nullptr;
        return counter ? JXFSharedPtr<T>(object_, counter) : nullptr;
    }

    /// Like `lock`, but throws `JXFBadWeakPtrException` when the object has died.
    JXFSharedPtr<T> lockOrThrow() const {
        JXFSharedPtr<T> owner = lock();
        if (!owner) throwBadWeakPtrException();
        return owner;
    }

    /// `read(object)`, or `fallback` when the object has died. Unlike `lock`, this can never make the calling thread
    /// the object's last owner. `read` runs under a spin lock: it may fetch a field and little else.
    template <class Reader, class Result>
    Result peek(Reader read, Result fallback) const {
        if (!lifeline_) return fallback;
        const JXFRefCounter::ObjectLock lock(lifeline_);
        return lifeline_->alive() ? read(*object_) : fallback;
    }

    /// True when the pointer is empty or its object has died.
    bool expired() const { return !lifeline_ || !lifeline_->alive(); }
    /// True when the pointer refers to nothing, not even to an object that has died.
    bool isEmpty() const { return lifeline_ == nullptr; }

    /// Access without taking ownership; throws `JXFBadWeakPtrException` when the object has died.
    T* operator->() const {
        if (expired()) throwBadWeakPtrException();
        return object_;
    }
    T& operator*() const { return *operator->(); }

    template <class U>
    bool operator==(const JXFWeakPtr<U>& other) const {
        return lifeline_ == other.lifeline_;
    }

    template <class U>
    bool operator<(const JXFWeakPtr<U>& other) const {
        return reinterpret_cast<std::uintptr_t>(lifeline_) < reinterpret_cast<std::uintptr_t>(other.lifeline_);
    }

private:
    template <class U>
    friend class JXFWeakPtr;

    JXFWeakPtr(T* object, JXFRefCounter::ObjectLifeline* lifeline) : object_(object), lifeline_(lifeline) {
        if (lifeline_) lifeline_->retain();
    }

    static JXFRefCounter::ObjectLifeline* lifelineOf(const JXFRefCounter* object) {
        return object ? object->lifeline() : nullptr;
    }

    T* object_ = nullptr;
    JXFRefCounter::ObjectLifeline* lifeline_ = nullptr;
};
