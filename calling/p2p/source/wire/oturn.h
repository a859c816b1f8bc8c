// The relay protocol: STUN's framing with attributes of its own. Nothing here keeps state.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "p2p/channel_records.h"
#include "wire/framing.h"

struct OTurnMessage {
    std::uint16_t type = 0;
    p2p::transaction_id id{};

    std::optional<std::string> token{};
    std::optional<std::string> sessionID{};  ///< As decoded, texts keep their fill bytes.
    std::optional<std::uint32_t> connectionName{};
    std::optional<P2PCEAddress> allocatedAddress{};
    std::optional<p2p::error_code> error{};
    std::optional<p2p::attribute_list> unknownAttributes{};
    std::optional<p2p::byte_view> data{};  ///< Borrowed. Decoding notes only that it is there.

    // What these mean is the relay server's affair; they are named by their attribute numbers.
    std::optional<std::uint32_t> number1000{};
    std::optional<std::uint32_t> number1001{};
    std::optional<std::uint32_t> number1003{};

    // Only sent. A received message that carries one of them is refused.
    std::optional<std::string> text1006{};
    std::optional<std::uint32_t> relayPort{};
    std::optional<P2PCEAddress> peerAddress{};

    // Only received: when the bandwidth server saw the first and the last byte of an upload.
    std::optional<std::chrono::microseconds> firstTimeStamp{};
    std::optional<std::chrono::microseconds> secondTimeStamp{};
};

namespace OTurn {

constexpr std::uint16_t dataAttribute = 0x0013;
constexpr std::size_t maxTextSize = 511;

/// The message, within `buffer`; empty when it does not fit or a text is too long.
p2p::byte_view encodeMessage(const OTurnMessage& message, p2p::byte_span buffer);
/// `bytes` must be exactly one message.
std::optional<OTurnMessage> decodeMessage(p2p::byte_view bytes);
/// Takes seconds and microseconds.
std::optional<std::chrono::microseconds> decodeTime(p2p::byte_view value);

/// The size of the message at the front of `bytes`, once all of it is there.
std::optional<std::size_t> messageSize(p2p::byte_view bytes);
/// The header's length field, once the header is there.
std::optional<std::uint16_t> bodyLength(p2p::byte_view bytes);

/// Decodes the message at the front of `bytes` and, when all of it is there, moves `bytes` past it.
std::optional<OTurnMessage> decodeNext(p2p::byte_view& bytes);

OTurnMessage buildAllocate(const std::string& token);
OTurnMessage buildOpenSession(const std::string& token, P2PCEConnectionName name, std::uint16_t relayPort);
OTurnMessage buildAssociate(const std::string& token, const std::string& sessionID, P2PCEConnectionName name,
                            std::uint16_t relayPort);
/// With `reconnect`, the form that travels among the media records of an established session.
OTurnMessage buildRemoteAssociate(const std::string& token, const std::string& sessionID, std::uint16_t relayPort,
                                  const P2PCEAddress& peer, bool reconnect);

/// Each byte of the message at the front in hexadecimal, followed by a blank. An echoed relay token shows as zeros.
std::string hexDump(p2p::byte_view bytes);

}  // namespace OTurn
