#include "wire/oturn.h"

#include "quib/text.h"

namespace OTurn {

namespace {

enum Request : std::uint16_t {
    allocate = 0x0003,
    remoteAssociate = 0x9000,
    openSession = 0x9003,
    associate = 0x9006,
    remoteAssociateAgain = 0xFFFF,
};

enum Attribute : std::uint16_t {
    allocatedAddress = 0x0001,
    error = 0x0009,
    unknownAttributes = 0x000A,
    peerAddress = 0x0011,
    number1000 = 0x1000,
    number1001 = 0x1001,
    token = 0x1002,
    number1003 = 0x1003,
    sessionID = 0x1004,
    text1006 = 0x1006,
    connectionName = 0x1008,
    relayPort = 0x1009,
    firstTimeStamp = 0x100A,
    secondTimeStamp = 0x100B,
};

constexpr std::size_t maxReasonSize = 513;

std::optional<std::string> decodeText(p2p::byte_view value) {
    if (value.size() > maxTextSize || value.size() % 4 != 0) return std::nullopt;
    return std::string(p2p::as_text(value));
}

template <class Value>
bool store(std::optional<Value>& member, std::optional<Value> decoded) {
    member = std::move(decoded);
    return member.has_value();
}

bool decodeAttribute(const p2p::attribute& found, OTurnMessage& message) {
    const p2p::byte_view value = found.value;
    switch (found.type) {
        case number1000: return store(message.number1000, p2p::decode_number(value));
        case number1001: return store(message.number1001, p2p::decode_number(value));
        case number1003: return store(message.number1003, p2p::decode_number(value));
        case connectionName: return store(message.connectionName, p2p::decode_number(value));
        case token: return store(message.token, decodeText(value));
        case sessionID: return store(message.sessionID, decodeText(value));
        case firstTimeStamp: return store(message.firstTimeStamp, decodeTime(value));
        case secondTimeStamp: return store(message.secondTimeStamp, decodeTime(value));
        case error: return store(message.error, p2p::decode_error(value, maxReasonSize));
        case unknownAttributes: return store(message.unknownAttributes, p2p::decode_attribute_list(value));
        case dataAttribute: return store(message.data, {p2p::byte_view()});
        case allocatedAddress:
            return p2p::decode_address(value, message.allocatedAddress.emplace()) == p2p::address_fault::none;
        default: return found.type >= p2p::first_optional_attribute;
    }
}

std::optional<std::uint32_t> unlessUnknown(P2PCEConnectionName name) {
    if (name == P2PCEConnectionName::unknown) return std::nullopt;
    return static_cast<std::uint32_t>(name);
}

}  // namespace

p2p::byte_view encodeMessage(const OTurnMessage& message, p2p::byte_span buffer) {
    p2p::message_writer writer(buffer, message.type, message.id);
    for (const auto& [type, text] : {std::pair{token, &message.token}, std::pair{text1006, &message.text1006},
                                     std::pair{sessionID, &message.sessionID}}) {
        if (!*text) continue;
        // Checked once padded: a relay refuses a text of 509 to 511 bytes once it has been made 512.
        const std::string value = p2p::padded(**text);
        if (value.size() > maxTextSize) return {};
        writer.put(type, value);
    }
    writer.put(number1003, message.number1003);
    writer.put(connectionName, message.connectionName);
    writer.put(number1001, message.number1001);
    writer.put(number1000, message.number1000);
    writer.put(allocatedAddress, message.allocatedAddress);
    writer.put(error, message.error);
    writer.put(unknownAttributes, message.unknownAttributes);
    writer.put(relayPort, message.relayPort);
    writer.put(peerAddress, message.peerAddress);
    writer.put(dataAttribute, message.data);
    return writer.finish();
}

std::optional<OTurnMessage> decodeMessage(p2p::byte_view bytes) {
    p2p::byte_reader reader(bytes);
    const auto header = p2p::read_header(reader);
    if (!header || header->length != reader.rest().size()) return std::nullopt;

    OTurnMessage message{.type = header->type, .id = header->id};
    while (!reader.empty()) {
        const p2p::attribute found = p2p::read_attribute(reader);
        if (!reader.ok() || !decodeAttribute(found, message)) return std::nullopt;
    }
    return message;
}

std::optional<std::chrono::microseconds> decodeTime(p2p::byte_view value) {
    p2p::byte_reader reader(value);
    const std::chrono::seconds seconds(reader.u32());
    const std::chrono::microseconds fraction(reader.u32());
    if (!reader.ok() || !reader.empty()) return std::nullopt;
    return seconds + fraction;
}

std::optional<std::size_t> messageSize(p2p::byte_view bytes) {
    const auto length = bodyLength(bytes);
    if (!length || p2p::header_size + *length > bytes.size()) return std::nullopt;
    return p2p::header_size + *length;
}

std::optional<std::uint16_t> bodyLength(p2p::byte_view bytes) {
    p2p::byte_reader reader(bytes);
    const auto header = p2p::read_header(reader);
    return header ? std::optional(header->length) : std::nullopt;
}

std::optional<OTurnMessage> decodeNext(p2p::byte_view& bytes) {
    const auto size = messageSize(bytes);
    if (!size) return std::nullopt;
    const p2p::byte_view first = bytes.first(*size);
    bytes = bytes.subspan(*size);
    return decodeMessage(first);
}

OTurnMessage buildAllocate(const std::string& token) {
    return {.type = allocate, .token = token, .number1000 = 1, .number1001 = 0, .number1003 = 1};
}

OTurnMessage buildOpenSession(const std::string& token, P2PCEConnectionName name, std::uint16_t relayPort) {
    return {.type = openSession, .token = token, .connectionName = unlessUnknown(name), .relayPort = relayPort};
}

OTurnMessage buildAssociate(const std::string& token, const std::string& sessionID, P2PCEConnectionName name,
                            std::uint16_t relayPort) {
    return {.type = associate,
            .token = token,
            .sessionID = sessionID,
            .connectionName = unlessUnknown(name),
            .relayPort = relayPort};
}

OTurnMessage buildRemoteAssociate(const std::string& token, const std::string& sessionID, std::uint16_t relayPort,
                                  const P2PCEAddress& peer, bool reconnect) {
    OTurnMessage request{.type = reconnect ? remoteAssociateAgain : remoteAssociate,
                         .token = token,
                         .sessionID = sessionID,
                         .relayPort = relayPort,
                         .peerAddress = peer};
    if (reconnect) request.id.fill(0xFF);
    return request;
}

std::string hexDump(p2p::byte_view bytes) {
    bytes = bytes.first(messageSize(bytes).value_or(bytes.size()));
    std::vector<std::uint8_t> shown(bytes.begin(), bytes.end());
    p2p::byte_reader reader(bytes);
    for (reader.take(p2p::header_size); reader.ok() && !reader.empty();) {
        const p2p::attribute found = p2p::read_attribute(reader);
        if (reader.ok() && found.type == token)
            std::fill_n(shown.begin() + (found.value.data() - bytes.data()), found.value.size(), 0);
    }

    std::string dump;
    for (const std::uint8_t byte : shown) dump += quib::format("%x ", byte);
    return dump;
}

}  // namespace OTurn
