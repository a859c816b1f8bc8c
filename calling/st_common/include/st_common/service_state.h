#pragma once

#include "quib/smx/state.h"
#include "quib/text.h"

namespace st_common {

/// The base of the states of the services above the protocol. `Log` holds the service's name and that of its log.
template <const quib::log_writer& Log>
class service_state : public quib::smx::state {
protected:
    service_state(const char* name, const quib::sf::isystem& host) : state(Log, name, host) {}
    service_state(const char* name, const quib::sf::isystem& host, const quib::smx::event& cause)
        : state(Log, name, cause, host) {
        log_line(name, name, cause.name());
    }

    void log_handled(const quib::smx::event& handled) const { log_line(name(), "on_event", handled.name()); }
    void log_unhandled() const { log_line(name(), "on_event", "UNHANDLED-EVENT"); }

    /// Writes "<state>: <text>" under the function "<service>::fsm::<state>::<member>".
    static void log_line(const char* state_name, const char* member, const char* text) {
        if (!scribo_enabled(SCRIBO_STATUS)) return;
        scribo_status(Log.component, quib::format("%s::fsm::%s::%s", Log.component, state_name, member).c_str(),
                      "%s: %s", state_name, text);
    }
};

}  // namespace st_common
