#include "jxf/JXFBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "jxf/JXFException.h"

namespace {

constexpr std::size_t largestCapacity = std::numeric_limits<unsigned>::max();
constexpr double growthFactor = 1.5;

/// How far `address` lies into the block at `start`: more than the block's size when it lies outside.
std::uintptr_t offsetInto(const void* start, const void* address) {
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(start);
}

}  // namespace

template <class T>
JXFBuffer<T>::JXFBuffer(unsigned growthStep) : growthStep_(growthStep != 0 ? growthStep : defaultGrowthStep) {}

template <class T>
JXFBuffer<T>::JXFBuffer(const void* source, std::size_t count) {
    append(source, count);
}

template <class T>
JXFBuffer<T>::JXFBuffer(const JXFBuffer& other) : JXFObject(other), growthStep_(other.growthStep_) {
    append(other.storage_, other.length_);
}

template <class T>
JXFBuffer<T>& JXFBuffer<T>::operator=(const JXFBuffer& other) {
    assign(other.storage_, other.length_);
    return *this;
}

template <class T>
JXFBuffer<T>::~JXFBuffer() {
    std::free(storage_);
}

template <class T>
unsigned JXFBuffer<T>::insert(std::size_t position, const void* source, std::size_t count) {
    if (count == 0 || !source || position > length_ || count > largestCapacity) return 0;
    // Most insertions add to the end of a buffer that has room, such as a line being put together.
    if (position == length_ && !holds(source) && requiredCapacity(std::size_t{length_} + count) <= capacity_) {
        std::memcpy(bytes() + position, source, count);
        setLength(length_ + count);
        return static_cast<unsigned>(count);
    }
    const std::size_t required = requiredCapacity(length_ + count);
    if (required > largestCapacity) return 0;

    std::string ownBytes;
    if (holds(source)) source = ownBytes.assign(static_cast<const char*>(source), count).data();

    // By half again at least, so that a long run of appends moves the content a few times rather than at each.
    const std::size_t grown = requiredCapacity(std::size_t{capacity_} + capacity_ / 2);
    if (required > capacity_) reallocate(std::min(std::max(required, grown), largestCapacity));
    std::memmove(bytes() + position + count, bytes() + position, length_ - position);
    std::memcpy(bytes() + position, source, count);
    setLength(length_ + count);
    return static_cast<unsigned>(count);
}

template <class T>
unsigned JXFBuffer<T>::append(const JXFSharedPtr<const JXFBuffer>& other) {
    return other ? append(other->storage_, other->length_) : 0;
}

template <class T>
unsigned JXFBuffer<T>::append(std::initializer_list<std::string_view> pieces) {
    // A line put together from its parts mostly fits the room, which is then measured once rather than for each part;
    // pieces of its own bytes, or too many bytes to count, take the way of single appends.
    std::size_t total = 0;
    bool plain = true;
    for (const std::string_view piece : pieces) {
        plain = plain && !holds(piece.data()) && piece.size() <= largestCapacity - total;
        if (plain) total += piece.size();
    }
    if (plain && total > 0 && total <= largestCapacity - length_ &&
        requiredCapacity(std::size_t{length_} + total) <= capacity_) {
        char* end = bytes() + length_;
        for (const std::string_view piece : pieces) end = std::copy(piece.begin(), piece.end(), end);
        setLength(length_ + total);
        return static_cast<unsigned>(total);
    }
    // An append may move the storage, and a later piece of the buffer's own bytes is then found at its old offset.
    const void* const before = storage_;
    const unsigned room = capacity_;
    unsigned added = 0;
    for (const std::string_view piece : pieces) {
        const std::uintptr_t offset = offsetInto(before, piece.data());
        added += append(offset < room ? bytes() + offset : piece.data(), piece.size());
    }
    return added;
}

template <class T>
void JXFBuffer<T>::assign(const void* source, std::size_t count) {
    if (holds(source)) {
        std::memmove(storage_, source, count);
        setLength(count);
        return;
    }
    // A text that fits the room, as most refills of a kept buffer do, is copied over the old one.
    if (source && count > 0 && count <= largestCapacity && requiredCapacity(count) <= capacity_) {
        std::memcpy(storage_, source, count);
        setLength(count);
        return;
    }
    clear();
    append(source, count);
}

template <class T>
unsigned JXFBuffer<T>::remove(std::size_t position, std::size_t count) {
    if (position >= length_) return 0;
    count = std::min(count, length_ - position);
    if (position + count == length_) {  // nothing behind to move, as in a clear
        setLength(position);
        return static_cast<unsigned>(count);
    }
    std::memmove(bytes() + position, bytes() + position + count, length_ - position - count);
    setLength(length_ - count);
    return static_cast<unsigned>(count);
}

template <class T>
void JXFBuffer<T>::reserve() {
    const std::size_t required = requiredCapacity(length_);
    if (required > capacity_) reallocate(required);
    setLength(length_);
}

template <class T>
void JXFBuffer<T>::grow(bool fill) {
    reallocate(std::size_t{capacity_} + growthStep_ + sizeof(T));
    growthStep_ = static_cast<unsigned>(std::min(growthStep_ * growthFactor, static_cast<double>(largestCapacity)));
    if (fill) std::memset(bytes() + length_, 0, capacity_ - length_);
    setLength(fill ? capacity_ - sizeof(T) : length_);
}

template <class T>
std::size_t JXFBuffer<T>::requiredCapacity(std::size_t length) const {
    return growthStep_ * ((length + growthStep_ + sizeof(T)) / growthStep_);
}

template <class T>
bool JXFBuffer<T>::holds(const void* address) const {
    return offsetInto(storage_, address) < capacity_;
}

template <class T>
void JXFBuffer<T>::reallocate(std::size_t capacity) {
    void* moved = capacity <= largestCapacity ? std::realloc(storage_, capacity) : nullptr;
    if (!moved) throw JXFOutOfMemoryException();
    storage_ = moved;
    capacity_ = static_cast<unsigned>(capacity);
}

template <class T>
void JXFBuffer<T>::setLength(std::size_t length) {
    length_ = static_cast<unsigned>(length);
    std::memset(bytes() + length_, 0, sizeof(T));
}

template class JXFBuffer<char>;
template class JXFBuffer<unsigned char>;
template class JXFBuffer<char16_t>;
template class JXFBuffer<char32_t>;
