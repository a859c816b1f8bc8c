#include "relay/circular_buffer.h"

p2p::byte_view P2PCECircularBuffer::write(p2p::byte_view bytes) {
    while (!bytes.empty() && size_ < storage_.size()) {
        const std::size_t tail = (head_ + size_) % storage_.size();
        const std::size_t count = std::min({bytes.size(), storage_.size() - size_, storage_.size() - tail});
        std::ranges::copy(bytes.first(count), storage_.data() + tail);
        size_ += count;
        bytes = bytes.subspan(count);
    }
    return bytes;
}

P2PCECircularBuffer::Result P2PCECircularBuffer::read(p2p::byte_span destination, std::size_t& length) {
    length = 0;
    if (size_ < prefixSize) return Result::incomplete;
    std::uint8_t prefix[prefixSize];
    copyOut(0, prefix);
    const std::size_t announced = p2p::byte_reader(prefix).u32();
    if (announced == 0 || announced > std::min(destination.size(), storage_.size() - prefixSize))
        return Result::badLength;
    if (size_ < prefixSize + announced) return Result::incomplete;

    length = announced;
    copyOut(prefixSize, destination.first(length));
    head_ = (head_ + prefixSize + length) % storage_.size();
    size_ -= prefixSize + length;
    return Result::record;
}

void P2PCECircularBuffer::copyOut(std::size_t offset, p2p::byte_span destination) const {
    const std::size_t start = (head_ + offset) % storage_.size();
    const std::size_t beforeWrap = std::min(destination.size(), storage_.size() - start);
    std::copy_n(storage_.data() + start, beforeWrap, destination.data());
    std::copy_n(storage_.data(), destination.size() - beforeWrap, destination.data() + beforeWrap);
}
