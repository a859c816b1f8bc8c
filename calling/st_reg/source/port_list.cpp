/*
 * Parses the configured port string into entries that each carry a used flag, then hands the ports
 * out one at a time. The constructor fills the list once and ends in restart(), which clears the
 * flags and picks the preferred port. Each successful pick() uses up one more entry, until none is
 * left. The preferred port is read from the settings at every restart, not kept in the object.
 */
#include "port_list.h"

#include <algorithm>

#include "events.h"
#include "quib/settings.h"
#include "quib/text.h"

namespace st_reg {
namespace {

constexpr auto default_ports = "443,5050, 80";
constexpr std::uint16_t default_preferred_port = 443;

// A stored 0, or anything from 65535 up, gives 443, so the cast cannot cut a value short: 70000
// becomes 443, while 5061 stays 5061.
std::uint16_t preferred_port() {
    std::uint32_t port = 0;
    quib::settings("CallService").get_dword("CsServerPrefPort", port, default_preferred_port);
    return port == 0 || port >= UINT16_MAX ? default_preferred_port : static_cast<std::uint16_t>(port);
}

}  // namespace

port_list::port_list() {
    constexpr quib::log_writer log = logger("st_reg::system::set_protocol_handle");
    std::string text, token;
    quib::settings("CallService").get_string("CsServerPortStr", text, default_ports);
    for (std::size_t at = 0; (at = quib::next_token(token, text, at, ", ")) != text.npos;) {
        ports_.push_back({static_cast<std::uint16_t>(quib::leading_integer(token).value_or(0))});
        log.status("system::set_protocol_handle token=%d", ports_.back().port);
    }
    restart();
    log.status("system::set_protocol_handle m_CurrentServerPort=[%d], m_ServerPortStr=[%s]", current_, text.c_str());
}

void port_list::restart() {
    mark_all(false);
    pick(preferred_port());
}

bool port_list::pick(std::uint16_t preferred) {
    // A wanted port of 0 matches any unused entry. With 443, 5050, 80 and 80 preferred, restart()
    // picks 80, the next pick() calls give 443 and 5050, and the one after returns false and
    // leaves current_ at 5050.
    const auto first_unused = [this](std::uint16_t wanted) {
        return std::find_if(ports_.begin(), ports_.end(),
                            [&](const entry& each) { return !each.used && (wanted == 0 || each.port == wanted); });
    };
    auto picked = first_unused(preferred);
    if (picked == ports_.end()) picked = first_unused(0);
    if (picked == ports_.end()) return false;
    picked->used = true;
    current_ = picked->port;
    return true;
}

void port_list::mark_all(bool used) {
    for (entry& each : ports_) each.used = used;
}

void port_list::remember(std::uint16_t port) {
    current_ = port;
    quib::settings("CallService").set_dword("CsServerPrefPort", port);
}

}  // namespace st_reg
