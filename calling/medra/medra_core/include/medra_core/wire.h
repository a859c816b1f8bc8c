// Bounds-checked access to packets, in network byte order.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace medra {

using bytes = std::span<const std::uint8_t>;

/// Reading past the end gives zeros and leaves the reader failed, so a parser checks once, at its end.
class wire_reader {
public:
    explicit wire_reader(bytes data) : rest_(data) {}

    bool ok() const { return ok_; }
    bytes rest() const { return rest_; }

    bytes take(std::size_t count) {
        if (count > rest_.size()) {
            ok_ = false;
            rest_ = {};
            return {};
        }
        const bytes taken = rest_.first(count);
        rest_ = rest_.subspan(count);
        return taken;
    }

    template <std::unsigned_integral T>
    T read() {
        T value = 0;
        for (const std::uint8_t byte : take(sizeof(T))) value = static_cast<T>(value << 8 | byte);
        return value;
    }

private:
    bytes rest_;
    bool ok_ = true;
};

/// What does not fit is cut off.
class wire_writer {
public:
    explicit wire_writer(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

    bytes written() const { return buffer_.first(size_); }

    void append(bytes data) {
        const std::size_t count = std::min(data.size(), buffer_.size() - size_);
        std::copy_n(data.data(), count, buffer_.data() + size_);
        size_ += count;
    }

    template <std::unsigned_integral T>
    void write(std::integral auto value) {
        for (std::size_t i = sizeof(T); i-- > 0 && size_ < buffer_.size();) {
            buffer_[size_++] = static_cast<std::uint8_t>(static_cast<T>(value) >> (8 * i));
        }
    }

private:
    std::span<std::uint8_t> buffer_;
    std::size_t size_ = 0;
};

}  // namespace medra
