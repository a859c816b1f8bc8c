#pragma once

#include <array>
#include <cstdint>

#include "p2p/bytes.h"

/// Gathers a stream of records, each a 32-bit big-endian length and that many bytes, and hands out whole ones.
class P2PCECircularBuffer {
public:
    static constexpr std::size_t prefixSize = 4;

    enum class Result { record, incomplete, badLength };

    /// Stores as much as there is room for and returns the rest.
    p2p::byte_view write(p2p::byte_view bytes);
    /// Moves the next payload into `destination`. A length of 0, or one that it cannot hold, is bad and stays put.
    Result read(p2p::byte_span destination, std::size_t& length);

private:
    void copyOut(std::size_t offset, p2p::byte_span destination) const;

    std::array<std::uint8_t, 8192> storage_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};
