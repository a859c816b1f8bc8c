// The framing that STUN and the relay protocol have in common: a 20-byte header, then type-length-value attributes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "p2p/bytes.h"
#include "p2p/socket.h"

namespace p2p {

constexpr std::size_t header_size = 20;
constexpr std::size_t attribute_header_size = 4;
/// A receiver may skip attributes from here up; a lower one that it does not know spoils the message.
constexpr std::uint16_t first_optional_attribute = 0x8000;

using transaction_id = std::array<std::uint8_t, 16>;
using attribute_list = std::vector<std::uint16_t>;

struct message_header {
    std::uint16_t type = 0;
    std::uint16_t length = 0;  ///< Of everything behind the header.
    transaction_id id{};
};

struct attribute {
    std::uint16_t type;
    byte_view value;
};

struct error_code {
    std::uint8_t error_class = 0;
    std::uint8_t number = 0;
    std::string reason{};
};

enum class address_fault { none, length, ipv6, family };

/// Nothing when too few bytes are left.
std::optional<message_header> read_header(byte_reader& reader);
/// When too few bytes are left the reader fails.
attribute read_attribute(byte_reader& reader);

address_fault decode_address(byte_view value, P2PCEAddress& address);
std::optional<std::uint32_t> decode_number(byte_view value);
std::optional<error_code> decode_error(byte_view value, std::size_t max_reason_size);
std::optional<attribute_list> decode_attribute_list(byte_view value);

/// `text` with zero bytes up to a multiple of four.
std::string padded(std::string text);
/// `text` up to its first zero byte.
std::string unpadded(const std::string& text);

/// Builds one message in a caller's buffer. Absent values are left out.
class message_writer {
public:
    message_writer(byte_span buffer, std::uint16_t type, const transaction_id& id);

    void put(std::uint16_t type, byte_view value);
    void put(std::uint16_t type, const std::string& text);
    void put(std::uint16_t type, std::uint32_t number);
    void put(std::uint16_t type, const P2PCEAddress& address);
    void put(std::uint16_t type, const error_code& error);
    void put(std::uint16_t type, const attribute_list& types);
    /// The type with neither length nor value.
    void put_bare(std::uint16_t type) { writer_.u16(type); }

    template <class Value>
    void put(std::uint16_t type, const std::optional<Value>& value) {
        if (value) put(type, *value);
    }

    /// The message, within the buffer; empty when it did not fit.
    byte_view finish();

private:
    byte_span buffer_;
    byte_writer writer_;
};

}  // namespace p2p
