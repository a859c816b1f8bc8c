#include <arpa/inet.h>

#include "brisk/dns.h"
#include "p2p/socket.h"

namespace {

constexpr std::chrono::seconds lookupTimeout{5};

}  // namespace

std::optional<P2PCEAddress> dottedToAddress(const std::string& host, std::uint16_t port) {
    // Four decimal numbers and nothing else: the socket layer also reads "10.8", "010.0.0.8" (as 8.0.0.8) and
    // "0x0a.0.0.8", and stops at a space, so that a text could name another host than it seems to. Both read a text
    // only up to a zero byte, which a counted text may hold.
    in_addr strict{};
    if (host.find('\0') != std::string::npos || inet_pton(AF_INET, host.c_str(), &strict) != 1) return std::nullopt;
    P2PCEAddress address{.port = port};
    if (brisk::socket::string_to_address(host.c_str(), address) != PR_SUCCESS) return std::nullopt;
    return address;
}

std::optional<P2PCEAddress> unicastAddress(const std::string& host, std::uint16_t port) {
    constexpr int classBits = 28;
    constexpr std::uint32_t firstGroupClass = 0xE;  // 224.0.0.0 and above
    constexpr int netBits = 24;                     // 0.0.0.0/8 is this network's, a source only
    const auto address = dottedToAddress(host, port);
    if (!address || address->ip >> netBits == 0 || port == 0 || address->ip >> classBits >= firstGroupClass)
        return std::nullopt;
    return address;
}

std::optional<P2PCEAddress> textToAddress(const std::string& host, std::uint16_t port) {
    if (host.empty()) return std::nullopt;
    if (host == anyLocalAddress) return P2PCEAddress{.port = port};
    if (const auto dotted = dottedToAddress(host, port)) return dotted;

    const brisk::dns::synch_resolver lookup(host, lookupTimeout);
    if (!lookup.host() || lookup.host()->addresses.empty()) return std::nullopt;
    return dottedToAddress(lookup.host()->addresses.front(), port);
}

std::string addressToText(const P2PCEAddress& address) { return brisk::socket::address_to_string(address); }

std::string endpointText(const std::string& host, std::uint16_t port) { return host + ':' + std::to_string(port); }

std::string endpointText(const P2PCEAddress& address) { return endpointText(addressToText(address), address.port); }
