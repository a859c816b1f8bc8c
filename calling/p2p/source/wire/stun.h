// Classic STUN (RFC 3489) as this engine and its peers speak it. It departs from the RFC in that texts are not padded
// by the encoder, XOR-ONLY is two bytes long and MESSAGE-INTEGRITY is a fixed filler. Nothing here keeps state.
#pragma once

#include <optional>
#include <string>

#include "wire/framing.h"

struct P2PCEStunMessage {
    std::uint16_t type = 0;
    p2p::transaction_id id{};

    std::optional<P2PCEAddress> mappedAddress{};
    std::optional<P2PCEAddress> responseAddress{};
    std::optional<std::uint32_t> changeRequest{};
    std::optional<P2PCEAddress> sourceAddress{};
    std::optional<P2PCEAddress> changedAddress{};
    std::optional<std::string> username{};
    std::optional<std::string> password{};
    bool hasMessageIntegrity = false;  ///< Set by the parser; the encoder goes by its password argument.
    std::optional<p2p::error_code> errorCode{};
    std::optional<p2p::attribute_list> unknownAttributes{};
    std::optional<P2PCEAddress> reflectedFrom{};
    std::optional<P2PCEAddress> xorMappedAddress{};
    bool xorOnly = false;
    std::optional<std::string> serverName{};
    std::optional<P2PCEAddress> secondaryAddress{};
};

namespace P2PCEStun {

constexpr std::uint16_t bindingRequest = 0x0001;
constexpr std::uint16_t bindingResponse = 0x0101;
constexpr std::uint16_t bindingErrorResponse = 0x0111;
constexpr std::uint16_t sharedSecretRequest = 0x0002;
constexpr std::uint16_t sharedSecretResponse = 0x0102;

constexpr std::uint32_t changePortFlag = 0x02;
constexpr std::uint32_t changeIpFlag = 0x04;

constexpr std::uint16_t defaultPort = 3478;
constexpr std::size_t maxTextSize = 255;

/// The value of every MESSAGE-INTEGRITY that we write. It proves nothing.
constexpr std::string_view integrityFiller = "73019465820573916482";

/// What the responder wants sent.
struct Response {
    P2PCEStunMessage message{};
    std::optional<P2PCEAddress> destination{};  ///< Only a Binding Response names one.
    bool changePort = false;
    bool changeIp = false;
};

// With `verbose`, the functions trace their work on the standard output.

/// The message, within `buffer`; empty when it does not fit. A `password` adds MESSAGE-INTEGRITY.
p2p::byte_view encodeMessage(const P2PCEStunMessage& message, p2p::byte_span buffer, std::string_view password = {},
                             bool verbose = false);
/// Says on the standard output why it refuses a message.
std::optional<P2PCEStunMessage> parseMessage(p2p::byte_view bytes, bool verbose = false);

/// The transaction ID is random but for its first octet, which is `testNumber` unless that is 0.
P2PCEStunMessage buildBindingRequest(const std::string& username, bool changePort, bool changeIp,
                                     std::uint8_t testNumber);
P2PCEStunMessage buildErrorResponse(std::uint8_t errorClass, std::uint8_t number, std::string reason);
P2PCEStunMessage buildSharedSecretResponse(const P2PCEStunMessage& request, const P2PCEAddress& requester);

/// Takes "host" or "host:port". A name is looked up, which blocks.
std::optional<P2PCEAddress> parseServerAddress(const std::string& text);

/// Nothing when the request deserves no answer.
std::optional<Response> processRequest(const P2PCEStunMessage& request, const P2PCEAddress& sender,
                                       const P2PCEAddress& own, bool verbose = false);

}  // namespace P2PCEStun
