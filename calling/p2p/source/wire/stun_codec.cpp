/*
 * Turns STUN messages into bytes and back, with forEachAttribute as the one table that ties
 * attribute types to message members. Encoding walks it and writes the members that are set.
 * Parsing walks it again for each attribute found and lets the member's type pick the parseValue
 * overload. MESSAGE-INTEGRITY is not in the table, so both directions handle it by hand. The first
 * refusal ends the parsing and the half-filled message is dropped.
 */
#include <cstdio>

#include "wire/stun.h"

namespace P2PCEStun {

namespace {

enum Attribute : std::uint16_t {
    mappedAddress = 0x0001,
    responseAddress = 0x0002,
    changeRequest = 0x0003,
    sourceAddress = 0x0004,
    changedAddress = 0x0005,
    username = 0x0006,
    password = 0x0007,
    messageIntegrity = 0x0008,
    errorCode = 0x0009,
    unknownAttributes = 0x000A,
    reflectedFrom = 0x000B,
    // RFC 3489 ends its own list at 0x000B; the types from here on are additions to it.
    xorMappedAddress = 0x0020,
    xorOnly = 0x0021,
    serverName = 0x0022,
    secondaryAddress = 0x0050,
};

constexpr std::size_t maxReasonSize = 256;

/// Calls `visit(type, name, member)` for the attributes that have a value, in the order in which they are written.
template <class Message, class Visitor>
void forEachAttribute(Message& message, Visitor visit) {
    // Members are visited whether set or not, so a visitor must skip the empty ones itself.
    // Message is deduced as const for the encoder and as mutable for the parser. A new attribute
    // needs a line here, and a parseValue overload if its member has a new type.
    visit(mappedAddress, "MappedAddress", message.mappedAddress);
    visit(responseAddress, "ResponseAddress", message.responseAddress);
    visit(changeRequest, "ChangeRequest", message.changeRequest);
    visit(sourceAddress, "SourceAddress", message.sourceAddress);
    visit(changedAddress, "ChangedAddress", message.changedAddress);
    visit(username, "Username", message.username);
    visit(password, "Password", message.password);
    visit(errorCode, "ErrorCode", message.errorCode);
    visit(unknownAttributes, "UnknownAttribute", message.unknownAttributes);
    visit(reflectedFrom, "ReflectedFrom", message.reflectedFrom);
    visit(xorMappedAddress, "XorMappedAddress", message.xorMappedAddress);
    visit(xorOnly, "XorOnly", message.xorOnly);
    visit(serverName, "ServerName", message.serverName);
    visit(secondaryAddress, "secondaryAddress", message.secondaryAddress);
}

// Returns false so that a caller can print and fail in one expression; behind an "or" the text is
// built and printed only on failure. It prints whether or not tracing is on.
bool refuse(const std::string& reason) {
    std::puts(reason.c_str());
    return false;
}

// The member is set before the decoding has succeeded, so after a refusal it may hold a
// meaningless address; parseMessage does not hand out such a message.
bool parseValue(p2p::byte_view value, std::optional<P2PCEAddress>& address) {
    switch (p2p::decode_address(value, address.emplace())) {
        case p2p::address_fault::length: return refuse("hdrLen wrong for Address");
        case p2p::address_fault::ipv6: return refuse("ipv6 not supported");
        case p2p::address_fault::family: return refuse("bad address family: " + std::to_string(value[1]));
        case p2p::address_fault::none: break;
    }
    return true;
}

bool parseValue(p2p::byte_view value, std::optional<std::uint32_t>& flags) {
    flags = p2p::decode_number(value);
    if (flags) return true;
    return refuse("hdr length = " + std::to_string(value.size()) + " expecting 4\nIncorrect size for ChangeRequest");
}

// The two limits together make 252 bytes the longest text that passes, and a text of 5 bytes is
// refused. An empty value passes and gives a string that is set but empty.
bool parseValue(p2p::byte_view value, std::optional<std::string>& text) {
    if (value.size() > maxTextSize) return refuse("String is too large");
    if (value.size() % 4 != 0) return refuse("Bad length string " + std::to_string(value.size()));
    text = p2p::as_text(value);
    return true;
}

bool parseValue(p2p::byte_view value, std::optional<p2p::error_code>& error) {
    error = p2p::decode_error(value, maxReasonSize);
    // The size alone picks the wording: whatever fails to decode at 256 bytes or fewer is reported
    // as too small.
    return error || refuse(value.size() > maxReasonSize ? "head on Error too large" : "head on Error too small");
}

bool parseValue(p2p::byte_view value, std::optional<p2p::attribute_list>& types) {
    types = p2p::decode_attribute_list(value);
    return types.has_value();
}

// Presence is the whole message here, so a value of any length is accepted and ignored.
bool parseValue(p2p::byte_view, bool& flag) {
    flag = true;
    return true;
}

bool parseAttribute(const p2p::attribute& found, P2PCEStunMessage& message) {
    if (found.type == messageIntegrity) {
        message.hasMessageIntegrity = found.value.size() == integrityFiller.size();
        return message.hasMessageIntegrity ||
               refuse("MessageIntegrity must be 20 bytes\nproblem parsing MessageIntegrity");
    }
    // This decides for types that the table lacks: from first_optional_attribute up they are
    // skipped, below it they refuse the message. For a type in the table the visitor overwrites
    // it. If an attribute comes twice, the later value replaces the earlier one.
    bool parsed = found.type >= p2p::first_optional_attribute;
    forEachAttribute(message, [&](Attribute type, const char* name, auto& member) {
        if (type != found.type) return;
        parsed = parseValue(found.value, member) || refuse(std::string("problem parsing ") + name);
    });
    return parsed;
}

bool parseInto(p2p::byte_view bytes, P2PCEStunMessage& message, bool verbose) {
    p2p::byte_reader reader(bytes);
    const auto header = p2p::read_header(reader);
    if (!header) return refuse("Bad message");
    // The length field leaves out the 20 bytes of the header: a body of 8 bytes makes a message of
    // 28. The text below prints the whole size, header included, beside the claimed length.
    if (header->length != reader.rest().size()) {
        return refuse("Message header length doesn't match message size: " + std::to_string(header->length) + " - " +
                      std::to_string(bytes.size()));
    }
    message.type = header->type;
    message.id = header->id;

    while (!reader.empty()) {
        const p2p::attribute found = p2p::read_attribute(reader);
        // Has to come before the value is used, because a read past the end shows only in the
        // reader's state.
        if (!reader.ok()) {
            return refuse(
                "claims attribute is larger than size of message (attribute type=" + std::to_string(found.type) + ")");
        }
        if (verbose) std::printf("Found attribute type=0x%04x length=%zu\n", found.type, found.value.size());
        if (!parseAttribute(found, message)) return false;
    }
    return true;
}

}  // namespace

p2p::byte_view encodeMessage(const P2PCEStunMessage& message, p2p::byte_span buffer, std::string_view password,
                             bool verbose) {
    p2p::message_writer writer(buffer, message.type, message.id);
    forEachAttribute(message, [&]<class Member>(Attribute type, const char* name, const Member& member) {
        if (!member) return;
        if (verbose) std::printf("Encoding %s\n", name);
        // A flag has no value to write, so its attribute goes out by type alone; the test above
        // has already left out a flag that is false.
        if constexpr (std::same_as<Member, bool>) {
            writer.put_bare(type);
        } else {
            writer.put(type, member);
        }
    });
    // The password only decides whether the attribute is written; its characters do not enter the
    // value. It goes last, behind all that the table wrote.
    if (!password.empty()) writer.put(messageIntegrity, p2p::as_bytes(integrityFiller));
    return writer.finish();
}

std::optional<P2PCEStunMessage> parseMessage(p2p::byte_view bytes, bool verbose) {
    P2PCEStunMessage message;
    if (!parseInto(bytes, message, verbose)) return std::nullopt;
    return message;
}

}  // namespace P2PCEStun
