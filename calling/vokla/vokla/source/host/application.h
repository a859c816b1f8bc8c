#pragma once

#include <string>

#include "quib/callback_list.h"
#include "rmp/counted_string.h"
#include "vokla/events.h"
#include "vokla_types/events/base.h"

namespace vokla {

/// The application's callbacks. It belongs to the thread that runs the system machine.
class application {
public:
    void add(vokla_callback_fn function, void* user_data) { callbacks_.add(function, user_data); }
    void remove(vokla_callback_fn function, void* user_data) { callbacks_.remove(function, user_data); }

    /// `call` is null for an event of the whole service.
    template <class Payload>
    void raise(call_handle call, vokla_event_code code, Payload payload) const {
        callbacks_.fire(call, static_cast<std::int32_t>(code), static_cast<void*>(&payload));
    }
    void raise(call_handle call, vokla_event_code code, const std::string& text) const {
        raise(call, code, to_counted_string(text));
    }

    void raise_status(vokla_service_status status) const {
        raise<std::int32_t>(nullptr, vokla_ev_service_status, status);
    }
    void raise_info(call_handle call, vokla_info_code code) const {
        raise(call, vokla_ev_session_info, vokla_session_info{code});
    }

private:
    quib::st_callback_list<vokla_callback_fn> callbacks_;
};

}  // namespace vokla
