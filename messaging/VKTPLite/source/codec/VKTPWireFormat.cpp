#include "codec/VKTPWireFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "support/VKTPLogging.h"

namespace {

static_assert(sizeof(VKTPMessageHeader) == 20, "the header is copied to and from the wire as it lies in memory");

constexpr std::string_view separator = VKTPMessage::s_separator;
constexpr unsigned longestExpressibleBody = std::numeric_limits<std::uint16_t>::max();
constexpr unsigned advisedPacketSize = 9000;

template <class... Numbers>
void flipNetworkOrder(Numbers&... numbers) {
    const auto flip = [](auto& number) {
        auto* bytes = reinterpret_cast<unsigned char*>(&number);
        std::reverse(bytes, bytes + sizeof number);
    };
    if constexpr (std::endian::native == std::endian::little) (flip(numbers), ...);
}

/// The key as it is written: codes are signed on the wire. Every field of every packet is measured and written with
/// one, so its digits stay on the stack.
class FieldKey {
public:
    explicit FieldKey(unsigned code)
        : length_(static_cast<std::size_t>(
              std::to_chars(digits_.data(), digits_.data() + digits_.size(), static_cast<int>(code)).ptr -
              digits_.data())) {}
    std::string_view text() const { return {digits_.data(), length_}; }
    /// The bytes that the field takes with this value.
    std::size_t fieldSize(std::string_view value) const { return length_ + value.size() + 2 * separator.size(); }

private:
    std::array<char, std::numeric_limits<int>::digits10 + 2> digits_;
    std::size_t length_;
};

/// How the fields of a further body join those that a message already holds.
enum class JoinRule { none, skipIdentityFields, joinFirstField };

JoinRule joinRuleFor(std::uint16_t command) {
    switch (command) {
        case OES_USER_LOGIN:
        case OES_GET_USER_STATUS:
        case OES_CHAT_ROOM_JOIN: return JoinRule::skipIdentityFields;
        case OES_PRELOGIN_DATA: return JoinRule::joinFirstField;
        default: return JoinRule::none;
    }
}

}  // namespace

bool convertHeaderByteOrder(VKTPMessageHeader& header, VKTPHeaderByteOrder from, VKTPHeaderByteOrder to) {
    using enum VKTPHeaderByteOrder;
    if (from == to) return from != HostIdentification;
    if (from != Host && !(from == Network && to == Host)) return false;

    flipNetworkOrder(header.signature);
    if (to != HostIdentification) flipNetworkOrder(header.version, header.vendorId);
    if (to != NetworkIdentification) flipNetworkOrder(header.length, header.command, header.status, header.sessionId);
    return true;
}

VKTPMessageHeader readHeader(std::string_view bytes) {
    VKTPMessageHeader header;
    bytes.copy(reinterpret_cast<char*>(&header), sizeof header);
    convertHeaderByteOrder(header, VKTPHeaderByteOrder::Network, VKTPHeaderByteOrder::Host);
    return header;
}

std::optional<VKTPWireField> takeField(std::string_view& body) {
    const std::size_t keyEnd = body.find(separator);
    if (keyEnd == body.npos) return std::nullopt;
    const std::size_t valueStart = keyEnd + separator.size();
    const std::size_t valueEnd = body.find(separator, valueStart);
    if (valueEnd == body.npos) return std::nullopt;

    const VKTPWireField field{body.substr(0, keyEnd), body.substr(valueStart, valueEnd - valueStart)};
    body.remove_prefix(valueEnd + separator.size());
    return field;
}

unsigned VKTPMessagePacketBuilder::writeFieldBytes(unsigned code, std::string_view value) {
    return writeField(code, jxfMake<VKTPBuffer>(value));
}

VKTPRawPacketBuilder::VKTPRawPacketBuilder(VKTPHeaderByteOrder order, unsigned maxBody)
    : order_(order), maxBody_(maxBody == 0 ? longestExpressibleBody : std::min(maxBody, longestExpressibleBody)) {
    // Room for the fields of most packets at once, rather than a growth for every few of them.
    constexpr std::size_t usualBody = 256;
    body_.reserve(usualBody);
}

unsigned VKTPRawPacketBuilder::writeHeader(const VKTPMessageHeader& header) {
    header_ = header;
    return VKTPMessage::s_headerSize;
}

unsigned VKTPRawPacketBuilder::writeField(unsigned code, const VKTPBufferPtr& value) {
    return writeFieldBytes(code, value->view());
}

// Every field of every packet passes here, so the body grows once.
unsigned VKTPRawPacketBuilder::writeFieldBytes(unsigned code, std::string_view value) {
    const FieldKey key(code);
    const std::size_t size = key.fieldSize(value);
    if (body_.size() + size > maxBody_) return 0;
    // The format has no escape, so a separator in a value would begin fields of the value's choosing.
    if (value.find(separator) != value.npos) return 0;
    const std::size_t start = body_.size();
    body_.resize(start + size);
    char* out = body_.data() + start;
    for (const std::string_view part : {key.text(), separator, value, separator})
        out = std::ranges::copy(part, out).out;
    return VKTPMessage::s_headerSize + static_cast<unsigned>(body_.size());
}

JXFSharedPtr<JXFBuffer<char>> VKTPRawPacketBuilder::getPacket() const {
    if (!header_) return nullptr;
    VKTPMessageHeader header = *header_;
    header.length = static_cast<std::uint16_t>(body_.size());
    convertHeaderByteOrder(header, VKTPHeaderByteOrder::Host, order_);

    auto packet = jxfMake<JXFBuffer<char>>(&header, sizeof header);
    packet->append(body_.data(), body_.size());
    return packet;
}

bool VKTPMessage::isValidLength(const VKTPMessageHeader& header) {
    return header.length <= MAX_MESSAGE_SIZE - s_headerSize;
}

bool VKTPMessage::sanityCheckHeader(const VKTPMessageHeader& header, const JXFSharedPtr<JXFLogLogger>& logger) {
    if (header.signature != s_checkMe) {
        const auto bytes = std::bit_cast<std::array<char, 4>>(header.signature);
        JXF_LOG_ERROR(logger, "VKTPMessage::sanityCheckHeader: invalid signature '%c%c%c%c'", bytes[0], bytes[1],
                      bytes[2], bytes[3]);
        return false;
    }
    if (header.length > s_maxDataSize) {
        JXF_LOG_ERROR(logger, "VKTPMessage::sanityCheckHeader: invalid length '%u'", header.length);
        return false;
    }
    return true;
}

unsigned VKTPMessage::fieldSize(unsigned code, std::string_view value) {
    return static_cast<unsigned>(FieldKey(code).fieldSize(value));
}

unsigned VKTPMessage::calculatePacketSize() const {
    unsigned size = s_headerSize;
    for (const Field& field : fields_) size += fieldSize(field.code, field.view());
    return size;
}

bool VKTPMessage::testAppendField(unsigned code, const JXFConstStringPtr& text) const {
    return calculatePacketSize() + fieldSize(code, utf8(text)) < advisedPacketSize;
}

bool VKTPMessage::buildPacket(VKTPMessagePacketBuilder& builder) const {
    builder.writeHeader(header_);
    for (const Field& field : fields_) {
        if (builder.writeFieldBytes(field.code, field.view()) == 0) return false;
    }
    builder.finish();
    return true;
}

JXFSharedPtr<JXFBuffer<char>> VKTPMessage::makePacket(VKTPHeaderByteOrder order, unsigned maxBody) const {
    VKTPRawPacketBuilder builder(order, maxBody);
    return buildPacket(builder) ? builder.getPacket() : nullptr;
}

bool VKTPMessage::makePacket(char* out, unsigned& size, VKTPHeaderByteOrder order) const {
    const unsigned room = std::exchange(size, calculatePacketSize());
    const auto packet = room >= size ? makePacket(order, 0) : nullptr;
    if (!packet) return false;
    std::memcpy(out, packet->data(), size);
    return true;
}

bool VKTPMessage::setFromData(const VKTPMessageHeader& header, const char* data, bool appendMode,
                              const JXFSharedPtr<JXFLogLogger>&, unsigned length) {
    if (length == 0) length = header.length;
    if (!data && length != 0) return true;
    header_ = header;
    JoinRule rule = appendMode && !fields_.empty() ? joinRuleFor(header.command) : JoinRule::none;
    fields_.reserve(s_usualFieldCount);

    std::string_view body(data, length);
    while (!body.starts_with('\0')) {
        const auto field = takeField(body);
        if (!field) break;
        const auto code = static_cast<unsigned>(readInteger(field->key));
        const std::size_t zero = field->value.find('\0');
        // Text never holds a zero byte, and cut there a name could stand for another user's.
        if (field->value.find_first_not_of('\0', zero) != std::string_view::npos) return false;
        const std::string_view value = field->value.substr(0, zero);

        if (rule == JoinRule::joinFirstField) {
            concatenateField(code, value);
            rule = JoinRule::none;
        } else if (rule == JoinRule::none || (code != VKTP_FLD_USER_NAME && code != VKTP_FLD_CURRENT_ID)) {
            appendField(code, value);
        }
    }
    return true;
}

void VKTPMessage::concatenateField(unsigned code, std::string_view value) {
    if (fields_.back().code != code) return appendField(code, value);
    fields_.back().buffer()->concatenate(reinterpret_cast<const unsigned char*>(value.data()),
                                         static_cast<unsigned>(value.size()));
}
