// The bases of the events of the system, call and conference machines, which share one numbering:
// 2 to 32 the machines' own, 1002 on the application's requests, 2003 on registration, 3003 on call signalling,
// 4002 account information, 5003 on the media network, 6002 on the media engines and 7002 on the conference.
#pragma once

#include "quib/smx/event.h"
#include "vokla/records.h"
#include "vokla_types/util.h"

namespace vokla {

/// What the application knows a call by. It may be stale: look it up before following it.
using call_handle = vokla_call*;

namespace fsm::event {

inline constexpr quib::log_writer log = logger("*");

template <int Id, quib::smx::literal Name, bool Logged = true>
using base = quib::smx::named_event<log, Id, Name, Logged>;

/// The name of an event with the prefix of its family in front.
template <quib::smx::literal Prefix, quib::smx::literal Name>
inline constexpr auto prefixed = [] {
    char text[sizeof Prefix.text + sizeof Name.text - 1]{};
    std::copy_n(Name.text, sizeof Name.text, std::copy_n(Prefix.text, sizeof Prefix.text - 1, text));
    return quib::smx::literal(text);
}();

}  // namespace fsm::event
}  // namespace vokla
