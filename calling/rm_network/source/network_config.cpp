/*
 * Picks the relay address and port for the next stream and moves on when one fails.
 * `get_relay_address` loads the port list on first use, resolves the host and returns the front
 * address with the current port; `rotate_relay_address` advances the port and, after the last one,
 * drops the address. The port index is shared by all hosts. `mutex_` guards this state and is held
 * during a lookup, while the set of relays given out has its own lock, taken second wherever both
 * are needed.
 */
#include "network_config.h"

#include <algorithm>
#include <utility>

#include "brisk/dns.h"
#include "p2p/settings.h"
#include "quib/text.h"

namespace rm_network {

namespace {

using namespace std::chrono_literals;

constexpr auto cache_lifetime = 30s;
constexpr auto bad_address_lifetime = 30min;
constexpr auto lookup_timeout = 5s;

constexpr const char* first_port_setting = "CsTurnPort";
constexpr std::uint32_t default_first_port = 443;
constexpr const char* default_ports = "443,5050, 80";

}  // namespace

network_config& network_config::instance() {
    static network_config shared;
    return shared;
}

bool network_config::force_relay() { return p2p::number_setting("ForceRelay", 0) != 0; }

void network_config::reset() {
    const std::lock_guard lock(mutex_);
    ports_.clear();
    hosts_.clear();
    bad_addresses_.clear();
    const std::lock_guard relays_lock(relay_addresses_mutex_);
    relay_addresses_.clear();
}

void network_config::init_port_rotation() {
    add_ports(p2p::text_setting("CsTurnPortStr", default_ports));
    // A setting without one valid port falls back to the defaults, so `ports_` is never empty
    // afterwards and `ports_[port_index_]` exists.
    if (ports_.empty()) add_ports(default_ports);

    const auto first = std::ranges::find(ports_, p2p::number_setting(first_port_setting, default_first_port));
    const bool listed = first != ports_.end();
    port_index_ = listed ? first - ports_.begin() : 0;
    // 0 means that the preferred port is not in the list; the next port that works then differs
    // from it and is saved.
    saved_port_ = listed ? *first : 0;
}

void network_config::add_ports(const std::string& list) {
    std::string token;
    for (std::size_t position = 0; (position = quib::next_token(token, list, position, ", ")) != std::string::npos;) {
        const std::int32_t port = quib::leading_integer(token).value_or(0);
        if (port == 0 || !std::in_range<std::uint16_t>(port)) continue;
        ports_.push_back(static_cast<std::uint16_t>(port));
        logger("rm_network::network_config::init_port_rotation").status("Added relay port=%d", port);
    }
}

host_port network_config::get_relay_address(const std::string& host) {
    constexpr auto log = logger("rm_network::network_config::get_relay_address");
    const std::lock_guard lock(mutex_);
    if (ports_.empty()) init_port_rotation();
    const auto& active = get_ip_addresses(host);
    if (active.empty()) log.status("iplist empty");
    host_port relay{active.empty() ? host : active.front(), ports_[port_index_]};
    log.status("ip=%s, port=%d", relay.address.c_str(), relay.port);
    const std::lock_guard relays_lock(relay_addresses_mutex_);
    // Records every active address, not just the one returned, as a peer may hold a session at
    // another of them. The returned one is added separately because it is the bare host name when
    // the list is empty.
    relay_addresses_.insert(active.begin(), active.end());
    relay_addresses_.insert(relay.address);
    return relay;
}

bool network_config::is_relay_address(const std::string& address) {
    const std::lock_guard lock(relay_addresses_mutex_);
    return relay_addresses_.contains(address);
}

// Call with `mutex_` held, and use the result only while holding it, since it refers into
// `hosts_`.
const std::deque<std::string>& network_config::get_ip_addresses(const std::string& host) {
    constexpr auto log = logger("rm_network::network_config::get_ip_addresses");
    auto& [active, resolved_at] = hosts_[host];
    const auto now = clock::now();
    if (!active.empty() && resolved_at && now - *resolved_at <= cache_lifetime) {
        log.status("Using cached ip address %s", active.front().c_str());
        return active;
    }

    log.status("Resolving %s", host.c_str());
    std::erase_if(bad_addresses_, [&](const auto& bad) { return now - bad.second > bad_address_lifetime; });
    // Cleared before the lookup, so that after a failure the next call tries again instead of
    // trusting the cache. The old addresses are still returned.
    resolved_at.reset();
    if (host.empty()) return active;
    const brisk::dns::synch_resolver lookup(host, lookup_timeout);
    if (!lookup.host()) return active;

    // Read anew, because the lookup may have taken seconds that should not count against the 30 of
    // the cache.
    resolved_at = clock::now();
    // New addresses go to the end and known ones keep their place, so a refresh does not change
    // which address is in use.
    for (const std::string& address : lookup.host()->addresses)
        if (!bad_addresses_.contains(address) && std::ranges::count(active, address) == 0) active.push_back(address);
    return active;
}

void network_config::rotate_relay_address(const host_port& failed) {
    constexpr auto log = logger("rm_network::network_config::rotate_relay_address");
    const std::lock_guard lock(mutex_);
    // Also covers the time before the first `get_relay_address`, when `ports_` is still empty and
    // must not be indexed.
    if (std::ranges::all_of(hosts_, [](const auto& host) { return host.second.active.empty(); }))
        return log.status("active ip list is empty");

    const auto host = std::ranges::find_if(hosts_, [&](const auto& entry) {
        return !entry.second.active.empty() && entry.second.active.front() == failed.address;
    });
    if (host == hosts_.end() || failed.port != ports_[port_index_]) return;

    // With ports 443, 5050 and 80 and a start at 443, the first two failures move to 5050 and 80.
    // The third returns to 443 and bars the address from lookups for 30 minutes.
    if (++port_index_ == ports_.size()) {
        port_index_ = 0;
        bad_addresses_[failed.address] = clock::now();
        for (auto& entry : hosts_) std::erase(entry.second.active, failed.address);
    }
    const auto& active = host->second.active;
    log.status("index=%zu, ip=%s, port=%d", port_index_, active.empty() ? "NIL" : active.front().c_str(),
               ports_[port_index_]);
}

void network_config::save_relay_port(std::uint16_t port) {
    const std::lock_guard lock(mutex_);
    if (port == saved_port_) return;
    logger("rm_network::network_config::save_relay_port")
        .status("old registry port=%d; new registry port=%d", saved_port_, port);
    saved_port_ = port;
    p2p::save_setting(first_port_setting, port);
}

}  // namespace rm_network
