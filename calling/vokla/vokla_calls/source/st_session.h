#pragma once

#include <string>
#include <vector>

#include "quib/sf/event_queue.h"
#include "signalling_events.h"
#include "st_session/st_session.h"
#include "vokla_types/generic_service.h"

namespace vokla {

/// Owns one call's signalling service and turns its reports into `sts` events in the call's queue.
class st_session {
public:
    /// Raises when the service cannot be created. `owner` must outlive the wrapper.
    st_session(const tag_st_session_create_info& info, quib::sf::event_queue& owner);
    ~st_session();

    st_session_handle handle() const { return service_.handle(); }

private:
    generic_service<tag_st_session_create_info, st_session_handle> service_;
};

/// An offer or an answer in the service's form. It points into itself and into what it was made from.
class plain_offer {
public:
    explicit plain_offer(const media_connection_info_list& media, const rmp_custom_params& custom = {});
    plain_offer(const plain_offer&) = delete;
    plain_offer& operator=(const plain_offer&) = delete;

    const st_session_offer* get() const { return &record_; }

private:
    std::string address_;
    st_session_offer record_;
};

/// The relay tokens of an allocation's answer: those of its token body, else the one of "O-Token", which may be empty.
/// Raises for a body that holds none.
std::vector<std::string> parse_relay_tokes(const rmp::custom_params& answer);

}  // namespace vokla
