/*
 * Turns a host name into its IPv4 addresses and aliases with the system's reentrant lookup, after
 * refusing names that must not reach it.
 */
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "brisk/dns.h"
#include "brisk/socket.h"
#include "quib/text.h"

namespace brisk::dns {
namespace {

constexpr std::size_t first_buffer_size = 4096;
constexpr std::size_t largest_buffer_size = 1 << 20;

// RFC 6761 asks resolvers to deny these names themselves.
bool is_reserved_invalid(std::string_view name) {
    // Both "x.invalid." and a bare "invalid" match: without a dot, rfind gives npos, and npos + 1
    // is 0.
    if (name.ends_with('.')) name.remove_suffix(1);
    return quib::equals_ignoring_case(name.substr(name.rfind('.') + 1), "invalid");
}

host_info to_host_info(const std::string& name, const hostent& entry) {
    host_info host{name};
    for (char** each = entry.h_addr_list; *each; ++each) {
        in_addr found;
        std::memcpy(&found, *each, sizeof found);
        host.addresses.push_back(socket::address_to_string({ntohl(found.s_addr)}));
    }
    for (char** each = entry.h_aliases; *each; ++each) host.aliases.emplace_back(*each);
    return host;
}

}  // namespace

result look_up(const std::string& name) {
    // The system would look up what comes before a zero byte, a name that nobody asked for.
    if (name.empty() || name.find('\0') != name.npos || is_reserved_invalid(name))
        return error_info{name, error_info::unknown_name};

    // ERANGE means that the buffer was too small. Doubling from 4096 bytes to 1 MiB makes nine
    // tries at most.
    for (std::size_t size = first_buffer_size; size <= largest_buffer_size; size *= 2) {
        std::vector<char> buffer(size);
        hostent storage{};
        hostent* entry = nullptr;
        int reason = 0;
        if (gethostbyname2_r(name.c_str(), AF_INET, &storage, buffer.data(), size, &entry, &reason) == ERANGE) continue;
        // The entry points into buffer, so it is copied before the buffer goes.
        if (entry) return to_host_info(name, *entry);
        if (reason == HOST_NOT_FOUND || reason == NO_DATA) return error_info{name, error_info::unknown_name};
        // Other failures, such as a temporary one of the name server, are not retried.
        break;
    }
    return error_info{name, error_info::other_failure};
}

}  // namespace brisk::dns
