#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

#include "system_calls.h"

namespace p2p {

std::optional<std::uint32_t> interface_address() {
    ifaddrs* first = nullptr;
    if (getifaddrs(&first) != 0) return std::nullopt;
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(first, &freeifaddrs);

    for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
        const bool usable = (entry->ifa_flags & (IFF_RUNNING | IFF_LOOPBACK)) == IFF_RUNNING;
        if (usable && entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
            return ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    }
    return std::nullopt;
}

// Linux has no system-wide place for the user's proxy.
std::optional<std::string> system_proxy_text(const std::string&) { return std::nullopt; }

}  // namespace p2p
