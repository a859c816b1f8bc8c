#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "jxf/JXFObject.h"

/// A growable array whose content is always followed by one zero element. Not synchronised.
///
/// Lengths, positions and counts are in *bytes* whatever `T` is. `T` is `char`, `unsigned char`, `char16_t` or
/// `char32_t`. A buffer holds less than 4 GiB; exhausted memory throws `JXFOutOfMemoryException`.
template <class T>
class JXF_API JXFBuffer : public virtual JXFObject {
public:
    static constexpr unsigned defaultGrowthStep = 128;

    JXFBuffer() = default;
    /// Storage will grow in multiples of `growthStep` bytes; 0 means the default.
    explicit JXFBuffer(unsigned growthStep);
    /// A buffer that holds a copy of `count` bytes.
    JXFBuffer(const void* source, std::size_t count);
    JXFBuffer(const JXFBuffer& other);
    JXFBuffer& operator=(const JXFBuffer& other);
    ~JXFBuffer() override;

    /// Null until something has been stored. Any change to the buffer may move the storage.
    T* data() { return static_cast<T*>(storage_); }
    const T* data() const { return static_cast<const T*>(storage_); }
    unsigned length() const { return length_; }
    unsigned capacity() const { return capacity_; }
    /// The content's bytes, valid until the next change.
    std::string_view view() const { return {static_cast<const char*>(storage_), length_}; }

    /// Copies `count` bytes, which may be this buffer's own, to `position`. Returns `count`, or 0 without a change
    /// when `position` lies beyond the end or the content would grow too large.
    unsigned insert(std::size_t position, const void* source, std::size_t count);
    unsigned append(const void* source, std::size_t count) { return insert(length_, source, count); }
    unsigned append(const JXFSharedPtr<const JXFBuffer>& other);
    /// Appends the bytes of each piece in turn, as one `append` each would, and returns how many were added.
    unsigned append(std::initializer_list<std::string_view> pieces);
    /// Replaces the content with `count` bytes, which may be this buffer's own.
    void assign(const void* source, std::size_t count);

    /// Removes up to `count` bytes at `position` and returns how many there were. The storage is kept.
    unsigned remove(std::size_t position, std::size_t count);
    void clear() { remove(0, length_); }

    /// Makes sure that storage for the current content exists, so that `data()` is not null.
    void reserve();
    /// Adds one growth step to the storage and makes the next step half as large again. With `fill`, all of the
    /// storage becomes content, the new part zeroed.
    void grow(bool fill);

private:
    std::size_t requiredCapacity(std::size_t length) const;
    bool holds(const void* address) const;
    void reallocate(std::size_t capacity);
    void setLength(std::size_t length);
    char* bytes() { return static_cast<char*>(storage_); }

    unsigned growthStep_ = defaultGrowthStep;
    unsigned length_ = 0;
    unsigned capacity_ = 0;
    void* storage_ = nullptr;
};

extern template class JXFBuffer<char>;
extern template class JXFBuffer<unsigned char>;
extern template class JXFBuffer<char16_t>;
extern template class JXFBuffer<char32_t>;
