// The binary packet: a header, then for each field its code in decimal, a separator, its value and a separator.
#pragma once

#include <optional>

#include "vktp/VKTPMessage.h"

/// The header at the start of `bytes`, which must hold one. Receivers take it for network order, whatever they send.
VKTPMessageHeader readHeader(std::string_view bytes);

struct VKTPWireField {
    std::string_view key;
    std::string_view value;
};

/// Takes the next complete field off the front of `body`.
std::optional<VKTPWireField> takeField(std::string_view& body);

/// Writes a message as a binary packet.
class VKTPRawPacketBuilder : public VKTPMessagePacketBuilder {
public:
    /// `maxBody` 0 allows whatever the header's length can express.
    VKTPRawPacketBuilder(VKTPHeaderByteOrder order, unsigned maxBody);

    unsigned writeHeader(const VKTPMessageHeader& header) override;
    unsigned writeField(unsigned code, const VKTPBufferPtr& value) override;
    unsigned writeFieldBytes(unsigned code, std::string_view value) override;
    void finish() override {}

    /// The header, with the length of what was written, and the fields. An empty pointer before `writeHeader`.
    JXFSharedPtr<JXFBuffer<char>> getPacket() const;

private:
    VKTPHeaderByteOrder order_;
    unsigned maxBody_;
    std::optional<VKTPMessageHeader> header_;
    std::string body_;
};
