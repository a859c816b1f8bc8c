#include "wire/framing.h"

namespace p2p {

namespace {

constexpr std::size_t address_size = 8;
constexpr std::size_t error_head_size = 4;
constexpr std::size_t max_listed_attributes = 8;
constexpr std::uint8_t family_ipv4 = 1;
constexpr std::uint8_t family_ipv6 = 2;

}  // namespace

std::optional<message_header> read_header(byte_reader& reader) {
    message_header header{reader.u16(), reader.u16()};
    std::ranges::copy(reader.take(header.id.size()), header.id.begin());
    return reader.ok() ? std::optional(header) : std::nullopt;
}

attribute read_attribute(byte_reader& reader) {
    const std::uint16_t type = reader.u16();
    return {type, reader.take(reader.u16())};
}

address_fault decode_address(byte_view value, P2PCEAddress& address) {
    if (value.size() != address_size) return address_fault::length;
    byte_reader reader(value.subspan(1));
    const std::uint8_t family = reader.u8();
    if (family != family_ipv4) return family == family_ipv6 ? address_fault::ipv6 : address_fault::family;
    address.port = reader.u16();
    address.ip = reader.u32();
    return address_fault::none;
}

std::optional<std::uint32_t> decode_number(byte_view value) {
    if (value.size() != sizeof(std::uint32_t)) return std::nullopt;
    return byte_reader(value).u32();
}

std::optional<error_code> decode_error(byte_view value, std::size_t max_reason_size) {
    if (value.size() < error_head_size || value.size() > error_head_size + max_reason_size) return std::nullopt;
    byte_reader reader(value.subspan(2));
    return error_code{reader.u8(), reader.u8(), std::string(as_text(reader.rest()))};
}

std::optional<attribute_list> decode_attribute_list(byte_view value) {
    if (value.size() > max_listed_attributes * sizeof(std::uint16_t) || value.size() % 4 != 0) return std::nullopt;
    attribute_list types;
    for (byte_reader reader(value); !reader.empty();) types.push_back(reader.u16());
    return types;
}

std::string padded(std::string text) {
    text.resize((text.size() + 3) / 4 * 4);
    return text;
}

std::string unpadded(const std::string& text) { return text.substr(0, text.find('\0')); }

message_writer::message_writer(byte_span buffer, std::uint16_t type, const transaction_id& id)
    : buffer_(buffer), writer_(buffer) {
    writer_.u16(type).u16(0).put(id);
}

void message_writer::put(std::uint16_t type, byte_view value) { writer_.u16(type).u16(value.size()).put(value); }

void message_writer::put(std::uint16_t type, const std::string& text) { put(type, as_bytes(text)); }

void message_writer::put(std::uint16_t type, std::uint32_t number) { writer_.u16(type).u16(sizeof number).u32(number); }

void message_writer::put(std::uint16_t type, const P2PCEAddress& address) {
    writer_.u16(type).u16(address_size).u8(0).u8(family_ipv4).u16(address.port).u32(address.ip);
}

void message_writer::put(std::uint16_t type, const error_code& error) {
    writer_.u16(type).u16(error_head_size + error.reason.size());
    writer_.u16(0).u8(error.error_class).u8(error.number).put(as_bytes(error.reason));
}

void message_writer::put(std::uint16_t type, const attribute_list& types) {
    writer_.u16(type).u16(types.size() * sizeof(std::uint16_t));
    for (const std::uint16_t listed : types) writer_.u16(listed);
}

byte_view message_writer::finish() {
    if (!writer_.ok()) return {};
    byte_writer length(buffer_.subspan(sizeof(std::uint16_t)));
    return length.u16(writer_.written().size() - header_size).ok() ? writer_.written() : byte_view();
}

}  // namespace p2p
