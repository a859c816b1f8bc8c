// What the C functions have in common. No exception leaves them; a null pointer is logged and the request dropped.
#pragma once

#include "machine/service.h"
#include "rmp/counted_string.h"
#include "vokla_types/events/requests.h"

namespace vokla::entry {

inline constexpr quib::log_writer log = fsm::event::log;

template <class Record>
Record& required(Record* pointer) {
    if (!pointer) quib::error_site().raise("a required pointer is null");
    return *pointer;
}

inline std::string text(const counted_string* pointer) { return to_string(required(pointer)); }

inline service* from_handle(vokla_service* handle) { return reinterpret_cast<service*>(handle); }

template <class Body>
auto with_service(vokla_service* handle, Body body) {
    return quib::guarded(log, [&] { return body(required(from_handle(handle))); });
}

/// Posts the request that `make` returns, for the system itself to handle.
template <class Make>
void to_system(vokla_service* handle, Make make) {
    with_service(handle, [&](service& self) { self.post(make()); });
}

/// Posts the request that `make` returns, for the system to pass on to a call.
template <class Make>
void to_call(vokla_service* handle, call_handle call, Make make) {
    to_system(handle, [&] { return fsm::event::session_api_call_t(call, make()); });
}

}  // namespace vokla::entry
