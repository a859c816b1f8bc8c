#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <private/pprio.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "brisk/poll_flags.h"
#include "quib/exception.h"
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

namespace {

bool control(int set, int operation, int native, std::uint64_t key, PRInt16 flags) {
    epoll_event interest{brisk::kernel_interest(flags), {.u64 = key}};
    return epoll_ctl(set, operation, native, &interest) == 0;
}

}  // namespace

readiness_set::readiness_set() : set_(epoll_create1(EPOLL_CLOEXEC)) {
    if (set_ < 0) quib::error_site().raise("Failed to create a readiness set");
}

readiness_set::~readiness_set() { ::close(set_); }

int readiness_set::add(PRFileDesc* socket, std::uint64_t key, PRInt16 flags) {
    const int native = PR_FileDesc2NativeHandle(socket);
    return control(set_, EPOLL_CTL_ADD, native, key, flags) ? native : -1;
}

void readiness_set::change(int native, std::uint64_t key, PRInt16 flags) {
    control(set_, EPOLL_CTL_MOD, native, key, flags);
}

void readiness_set::remove(int native) {
    if (native >= 0) epoll_ctl(set_, EPOLL_CTL_DEL, native, nullptr);
}

void readiness_set::wait(int timeoutMs, std::vector<readiness>& ready) {
    // Only those that the wait fills are read.
    std::array<epoll_event, 16> events;
    ready.clear();
    const int count = epoll_wait(set_, events.data(), static_cast<int>(events.size()), timeoutMs);
    for (int index = 0; index < count; ++index)
        ready.push_back({events[index].data.u64, brisk::found_flags(events[index].events)});
}

}  // namespace p2p
