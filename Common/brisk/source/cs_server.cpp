/*
 * Resolves several domains at once and merges their addresses into one shuffled list with a
 * cursor. ResolveDomainAsync starts a resolver per domain, the owner feeds the outcomes back
 * through the two Add methods, and count_result closes the list on the last one. TryNextIp then
 * moves the cursor that GetCurrentIp reads.
 */
#include "brisk/cs_server.h"

#include <algorithm>
#include <random>

#include "quib/text.h"

using quib::logger;

// The reset destroys resolvers that are still running, so their handlers are not called any more.
void CsServer::ResolveDomainAsync(const std::string& domains, const brisk::dns::resolver::handler& handler) {
    logger("CsServer::ResolveDomainAsync").status("enter");
    *this = {};

    std::string domain;
    for (std::size_t at = 0; (at = quib::next_token(domain, domains, at, ", ")) != std::string::npos;)
        resolvers_.emplace_back(domain, handler);

    if (resolvers_.empty()) {
        brisk_dns_error_info nothing{vokla::to_counted_string(domains), brisk::dns::error_info::unknown_name};
        handler(brisk_dns_failed, &nothing);
    }
}

bool CsServer::AddDomainInfo(const brisk::dns::host_info& host) {
    for (const std::string& address : host.addresses) m_tIpMap.push_back({address, host.name});
    return count_result();
}

bool CsServer::AddDomainError(const brisk::dns::error_info& error) {
    logger("CsServer::AddDomainInfo").status("error: domain=[%s], error=[%d]", error.name.c_str(), error.code);
    return count_result();
}

// With three domains, 1 < 3 and 2 < 3 wait for more and the third result ends the round. An empty
// list ends it at once, as 1 < 0 is false.
bool CsServer::count_result() {
    if (++completed_ < resolvers_.size()) return false;

    resolvers_.clear();
    std::shuffle(m_tIpMap.begin(), m_tIpMap.end(), std::random_device());
    int index = 0;
    for (const entry& each : m_tIpMap) {
        logger("CsServer::AddDomainInfo")
            .status("domain=%s, resolvedIp=%s, idx=%d", each.domain.c_str(), each.ip.c_str(), index++);
    }
    ready_ = !m_tIpMap.empty();
    if (ready_) current_ = 0;
    return true;
}

bool CsServer::GetCurrentIp(entry& current) const {
    if (current_) current = m_tIpMap[*current_];
    return current_.has_value();
}

void CsServer::TryNextIp() {
    constexpr quib::log_writer log = logger("CsServer::TryNextIp");
    log.status("OCsConfig::TryNextIp");
    if (!current_) return log.error("CsServer::TryNextIp failed m_tIpMap empty");
    // Three addresses give 0, 1, 2, 0; after the wrap GetCurrentIp still answers.
    current_ = (*current_ + 1) % m_tIpMap.size();
    if (current_ == 0u) ready_ = false;
}

bool CsServer::GetLocation(std::string& text) {
    text = "unknown";
    return true;
}
