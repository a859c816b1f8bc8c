/*
 * Decides how STUN requests are answered and builds the messages for it, without sending anything
 * itself. processRequest picks the answer by message type; for a Binding Request the integrity
 * check comes first and its refusal replaces the normal answer. Otherwise addresses named in the
 * request take precedence over the sender's. The caller gets the message together with where to
 * send it and whether to change port or address.
 */
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "p2p/settings.h"
#include "quib/sys/clock.h"
#include "quib/sys/system_info.h"
#include "quib/text.h"
#include "wire/stun.h"

namespace P2PCEStun {

namespace {

/// A longer user name comes from a Shared Secret Response and begins with the address of whoever asked for it.
constexpr std::size_t longestPlainUsername = 64;

// A named address with port 0 counts as not named, since nothing could be sent there.
P2PCEAddress orSender(const std::optional<P2PCEAddress>& named, const P2PCEAddress& sender) {
    return named && named->port != 0 ? *named : sender;
}

// Exclusive-or with bytes of the ID, so applying it twice with the same ID gives the address back.
// If id[0], id[1], id[6] and id[7] are 0x34, 0x12, 0x78 and 0x56, the address is combined with
// 0x56781234 and the port with 0x5678.
P2PCEAddress combinedWithId(const P2PCEAddress& address, const p2p::transaction_id& id) {
    const auto high = static_cast<std::uint16_t>(id[7] << 8 | id[6]);
    const auto low = static_cast<std::uint16_t>(id[1] << 8 | id[0]);
    return {address.ip ^ (std::uint32_t{high} << 16 | low), static_cast<std::uint16_t>(address.port ^ high)};
}

// Nothing means that the request may go on; a message is the refusal to send instead.
std::optional<P2PCEStunMessage> checkIntegrity(const P2PCEStunMessage& request) {
    if (!request.hasMessageIntegrity) return std::nullopt;
    // Class and number are kept apart: 4 and 32 make the STUN error 432.
    if (!request.username) return buildErrorResponse(4, 32, "No UserName and contains MessageIntegrity");

    // Only the test user's integrity is validated, and with no key to do it with that always fails.
    const std::string testUser = p2p::text_setting("StunTestUser", "test");
    if (*request.username == testUser) return buildErrorResponse(4, 3, "Unknown username. Try " + testUser);
    return std::nullopt;
}

Response answerBinding(const P2PCEStunMessage& request, const P2PCEAddress& sender, const P2PCEAddress& own) {
    if (auto refusal = checkIntegrity(request)) return {std::move(*refusal)};

    const P2PCEAddress mapped = orSender(request.mappedAddress, sender);
    P2PCEStunMessage response{.type = bindingResponse, .id = request.id};
    // XOR-ONLY drops just the plain form; the combined one below is sent either way.
    if (!request.xorOnly) response.mappedAddress = mapped;
    response.xorMappedAddress = combinedWithId(mapped, request.id);
    response.sourceAddress = own;
    response.changedAddress = own;

    const std::string username = request.username.value_or("");
    if (!username.empty()) response.username = username;
    // The names from buildSharedSecretResponse have 67 characters: three fields of 8 digits with a
    // colon each, then 40 digits. The conversion stops at the first colon and so yields the
    // leading address field. The name holds no port, hence the 0.
    if (username.size() > longestPlainUsername)
        response.reflectedFrom =
            P2PCEAddress{static_cast<std::uint32_t>(std::strtoul(username.c_str(), nullptr, 16)), 0};

    // A missing CHANGE-REQUEST counts as no flags; a value of 6 asks for both changes.
    const std::uint32_t flags = request.changeRequest.value_or(0);
    return {std::move(response), orSender(request.responseAddress, sender), (flags & changePortFlag) != 0,
            (flags & changeIpFlag) != 0};
}

}  // namespace

P2PCEStunMessage buildBindingRequest(const std::string& username, bool changePort, bool changeIp,
                                     std::uint8_t testNumber) {
    P2PCEStunMessage request{.type = bindingRequest};
    quib::sys::random_bytes(request.id.data(), request.id.size());
    // Must follow the random fill, which would overwrite it. Binding Responses repeat the
    // request's ID, so the first octet tells which test an answer belongs to.
    if (testNumber != 0) request.id[0] = testNumber;
    // Set even when neither change is wanted, so the request then carries the attribute with value
    // 0.
    request.changeRequest = (changeIp ? changeIpFlag : 0) | (changePort ? changePortFlag : 0);
    if (!username.empty()) request.username = username;
    return request;
}

P2PCEStunMessage buildErrorResponse(std::uint8_t errorClass, std::uint8_t number, std::string reason) {
    return {.type = bindingErrorResponse, .errorCode = p2p::error_code{errorClass, number, std::move(reason)}};
}

P2PCEStunMessage buildSharedSecretResponse(const P2PCEStunMessage& request, const P2PCEAddress& requester) {
    std::string digits;
    // Two digits for each character's code, so a filler that begins with "73" gives "3733" and its
    // 20 characters give 40 digits.
    for (const std::uint8_t byte : p2p::as_bytes(integrityFiller)) digits += quib::format("%02x", byte);

    const std::uint64_t now = quib::sys::tick_count() * 1000;
    const auto time = static_cast<std::uint32_t>(now - now % 20 * 60);
    // The address has to stay in front, in hexadecimal and closed by a colon, because
    // answerBinding reads it back from there.
    const std::string username =
        quib::format("%08x:%08x:%08x:", requester.ip, quib::sys::random<std::uint32_t>(), time);
    return {.type = sharedSecretResponse, .id = request.id, .username = username + digits, .password = digits};
}

std::optional<P2PCEAddress> parseServerAddress(const std::string& text) {
    // Without a colon the whole text is the host and the port is 3478; "host:5000" is split at the
    // first colon.
    const auto colon = text.find(':');
    return textToAddress(text.substr(0, colon),
                         colon == std::string::npos ? defaultPort : p2p::parse_port(text.substr(colon + 1)));
}

std::optional<Response> processRequest(const P2PCEStunMessage& request, const P2PCEAddress& sender,
                                       const P2PCEAddress& own, bool verbose) {
    if (request.type == bindingRequest) {
        if (verbose) std::printf("Received BindRequestMsg from %s\n", endpointText(sender).c_str());
        return answerBinding(request, sender, own);
    }
    if (request.type == sharedSecretRequest) {
        if (verbose) std::puts("Received SharedSecretRequestMsg on udp. send result 433.");
        return Response{buildSharedSecretResponse(request, sender)};
    }
    if (verbose) std::puts("Unknown or unsupported request ");
    return std::nullopt;
}

}  // namespace P2PCEStun
