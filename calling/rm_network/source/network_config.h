#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quib/sys/clock.h"
#include "records.h"

namespace rm_network {

/// Where the next stream should look for its relay: after a failure on the next port, and when every port of an
/// address has failed, at the next address. Any thread may use it; callers are served one after the other.
class network_config {
public:
    /// The one that all streams of the process share.
    static network_config& instance();
    /// Reads the setting each time.
    static bool force_relay();

    /// May block for five seconds. When `host` has no usable address it is given back as it is.
    host_port get_relay_address(const std::string& host);
    /// Has no effect when another stream has already moved on from `failed`.
    void rotate_relay_address(const host_port& failed);
    /// Remembers, in the settings, a port that worked.
    void save_relay_port(std::uint16_t port);
    /// Whether a relay was ever given out at `address`, so that a peer's session there is on one of ours. It never
    /// waits for a lookup.
    bool is_relay_address(const std::string& address);

    /// Starts afresh, as a new process would.
    void reset();

private:
    using clock = quib::sys::clock;

    struct host_addresses {
        std::deque<std::string> active;
        std::optional<clock::time_point> resolved_at;
    };

    void init_port_rotation();
    void add_ports(const std::string& list);
    const std::deque<std::string>& get_ip_addresses(const std::string& host);

    std::mutex mutex_;
    std::vector<std::uint16_t> ports_;
    std::size_t port_index_ = 0;
    std::uint16_t saved_port_ = 0;
    std::map<std::string, host_addresses> hosts_;
    std::map<std::string, clock::time_point> bad_addresses_;
    /// Apart, so that judging a peer's relay never waits for another stream's lookup.
    std::mutex relay_addresses_mutex_;
    std::set<std::string> relay_addresses_;
};

}  // namespace rm_network
