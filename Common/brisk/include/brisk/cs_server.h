#pragma once

#include <list>

#include "brisk/dns.h"

/// The addresses of the SIP servers in random order, walked for failover. One thread uses it.
class CsServer {
public:
    struct entry {
        std::string ip;
        std::string domain;
    };

    /// Starts over with the domains in a list separated by commas or blanks. `handler` gets each result on another
    /// thread; the owner brings it to its own and gives it to AddDomainInfo or AddDomainError.
    /// A list without domains reports one failure at once.
    void ResolveDomainAsync(const std::string& domains, const brisk::dns::resolver::handler& handler);

    /// Both return true for the last result; the list is then ready.
    bool AddDomainInfo(const brisk::dns::host_info& host);
    bool AddDomainError(const brisk::dns::error_info& error);

    /// False while resolving, and when no domain gave an address.
    bool GetCurrentIp(entry& current) const;
    /// Moves on; after the last address it wraps to the first.
    void TryNextIp();
    /// True from the last result until the walk wraps.
    bool IsReady() const { return ready_; }

    /// For the statistics. Where the servers stand is never known.
    static bool GetLocation(std::string& text);

private:
    bool count_result();

    std::vector<entry> m_tIpMap;
    std::optional<std::size_t> current_;
    bool ready_ = false;
    std::list<brisk::dns::resolver> resolvers_;
    std::size_t completed_ = 0;
};
