// The bounds-checked reader and writer for wire formats. Numbers are big-endian. A step that does not fit has no effect
// and makes `ok` false for good, so a caller checks once, at the end.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

namespace p2p {

using byte_view = std::span<const std::uint8_t>;
using byte_span = std::span<std::uint8_t>;

inline byte_view as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view as_text(byte_view bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

class byte_reader {
public:
    explicit byte_reader(byte_view bytes) : rest_(bytes) {}

    bool ok() const { return ok_; }
    bool empty() const { return rest_.empty(); }
    byte_view rest() const { return rest_; }

    byte_view take(std::size_t count) {
        ok_ = ok_ && count <= rest_.size();
        if (!ok_) return {};
        const byte_view taken = rest_.first(count);
        rest_ = rest_.subspan(count);
        return taken;
    }

    std::uint8_t u8() { return number<std::uint8_t>(); }
    std::uint16_t u16() { return number<std::uint16_t>(); }
    std::uint32_t u32() { return number<std::uint32_t>(); }

private:
    template <std::unsigned_integral Number>
    Number number() {
        Number value = 0;
        for (const std::uint8_t byte : take(sizeof(Number))) value = static_cast<Number>(value << 8 | byte);
        return value;
    }

    byte_view rest_;
    bool ok_ = true;
};

class byte_writer {
public:
    explicit byte_writer(byte_span buffer) : buffer_(buffer) {}

    bool ok() const { return ok_; }
    byte_view written() const { return buffer_.first(size_); }

    byte_writer& put(byte_view bytes) {
        ok_ = ok_ && bytes.size() <= buffer_.size() - size_;
        if (!ok_) return *this;
        std::ranges::copy(bytes, buffer_.data() + size_);
        size_ += bytes.size();
        return *this;
    }

    byte_writer& u8(std::size_t value) { return number<1>(value); }
    byte_writer& u16(std::size_t value) { return number<2>(value); }
    byte_writer& u32(std::size_t value) { return number<4>(value); }

private:
    template <std::size_t Width>
    byte_writer& number(std::size_t value) {
        ok_ = ok_ && value >> (8 * Width) == 0;
        std::uint8_t bytes[Width];
        for (std::size_t i = 0; i < Width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * (Width - 1 - i)));
        return put(bytes);
    }

    byte_span buffer_;
    std::size_t size_ = 0;
    bool ok_ = true;
};

}  // namespace p2p
