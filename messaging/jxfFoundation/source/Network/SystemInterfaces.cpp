#include "SystemInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

namespace jxf {
namespace {

int checked(int result) {
    if (result < 0) throw std::system_error(errno, std::generic_category());
    return result;
}

}  // namespace

std::optional<AddressList> interfaceAddresses() {
    ifaddrs* first = nullptr;
    if (getifaddrs(&first) != 0) return std::nullopt;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(first, freeifaddrs);

    constexpr unsigned working = IFF_UP | IFF_RUNNING;
    AddressList addresses;
    for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if ((entry->ifa_flags & working) != working || address.s_addr == htonl(INADDR_LOOPBACK)) continue;
        std::array<char, INET_ADDRSTRLEN> text{};
        addresses.emplace_back(inet_ntop(AF_INET, &address, text.data(), text.size()));
    }
    return addresses;
}

InterfaceNotices::InterfaceNotices()
    : netlink_(checked(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE))),
      cancelled_(checked(eventfd(0, EFD_CLOEXEC))) {
    const sockaddr_nl groups{.nl_family = AF_NETLINK, .nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK};
    checked(bind(netlink_.get(), reinterpret_cast<const sockaddr*>(&groups), sizeof groups));
}

bool InterfaceNotices::await() const {
    std::array sources{pollfd{cancelled_.get(), POLLIN, 0}, pollfd{netlink_.get(), POLLIN, 0}};
    const int ready = jxfRetryOnSignal([&] { return poll(sources.data(), sources.size(), -1); });
    if (ready < 0 || sources[0].revents != 0) return false;

    // What a notice says does not matter, nor does a lost one: the caller reads the whole list again.
    char ignored;
    while (recv(netlink_.get(), &ignored, 1, 0) >= 0) continue;
    return true;
}

void InterfaceNotices::cancel() const { eventfd_write(cancelled_.get(), 1); }

}  // namespace jxf
