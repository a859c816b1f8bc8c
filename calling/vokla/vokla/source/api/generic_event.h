#pragma once

#include <forward_list>
#include <memory>
#include <string>

#include "vokla/events.h"
#include "vokla_types/events/base.h"
#include "vokla_types/media_info.h"

namespace vokla {

/// An application event that waits to be polled. It owns all that its payload points to, but for a snapshot's image.
class generic_event {
public:
    /// `payload` is as a callback gets it.
    generic_event(call_handle call, std::int32_t code, const void* payload);
    generic_event(const generic_event&) = delete;
    generic_event& operator=(const generic_event&) = delete;

    /// The record points into this object and names it as its internal reference.
    void to_public(vokla_event& record);

private:
    /// Each makes its argument point to a copy of what it pointed to.
    void keep(counted_string& text);
    void keep(vokla_media_list& media);
    void keep(vokla_session_state& state);
    void keep(vokla_incoming_call_info& call);

    call_handle call_;
    std::int32_t code_;
    vokla_event_payload payload_;
    std::forward_list<std::string> texts_;
    std::unique_ptr<media_list_holder> media_;
    std::unique_ptr<vokla_named_media_list> named_media_;
    vokla_call_end_info end_{};
};

}  // namespace vokla
