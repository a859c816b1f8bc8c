/*
 * Connects a call handle to the service that runs the call. Requests go to the service as posted
 * events, and its notifications come back through one static callback, which copies them into the
 * owner's queue. `attach` must run before anything else here, as it sets the queue and the service
 * that the rest uses. It registers the callback at once, except for an incoming call, where
 * `start` does so.
 */
#include "vokla_handles/session.h"

#include "quib/smx/state.h"
#include "vokla_types/events/internal.h"

namespace vokla {

namespace {

namespace event = fsm::event;
using quib::sf::priority;

// The fold compares the code with each listed type's `owner_code`, and casts the data only to a
// type that matches; a code that is not listed posts nothing. The call handle goes into a copy, as
// the service's record is const.
template <class... Notifications>
void post_matching(quib::smx::list<Notifications...>, int code, const void* data, call_handle call,
                   quib::sf::event_queue& queue) {
    const auto post_copy = [&](auto copy) {
        copy.call = call;
        queue.post(std::move(copy));
    };
    ((code == static_cast<int>(Notifications::owner_code) ? post_copy(*static_cast<const Notifications*>(data))
                                                          : void()),
     ...);
}

using notifications =
    quib::smx::list<event::notify_session_state, event::notify_session_info, event::notify_session_audio_event,
                    event::notify_call_stats, event::notify_session_incoming_dtmf, event::notify_sound_board_status,
                    event::notify_sound_track_status, event::notify_sound_track_streaming_status,
                    event::notify_sound_track_streaming_pos, event::notify_pstn_billing, event::notify_send_message,
                    event::notify_remote_message, event::notify_call_forward, event::notify_remote_video_snapshot>;

}  // namespace

void session_service::stop() {
    post(event::api::stop{});
    wait(&host());
}

session_base::~session_base() { close(); }

void session_base::attach(quib::sf::event_queue& owner, std::shared_ptr<session_service> service) {
    owner_ = &owner;
    service_ = std::move(service);
    // An incoming call has no thread yet that could answer.
    if (kind_ != session_kind::incoming)
        cookie_ = service_->register_callback(event::log, &notification_callback, this);
}

void session_base::start() { service_->post(event::api::start{}); }

void incoming_session::start() {
    // Both go to the front, so that the callback is in place before the call starts, and the call has started before
    // it hears from signalling.
    service_->post(event::api::start{}, priority::front);
    // Posted second, yet to the front, this overtakes the start event. The cast matters: the
    // callback turns the `void*` straight back into a `session_base*`.
    quib::sf::event::register_callback registration(event::log, &cookie_, &notification_callback,
                                                    static_cast<session_base*>(this));
    // Taken before the move below, which leaves `registration` without its contents.
    const auto answer = registration.completion.waiting_side();
    service_->post(std::move(registration), priority::front);
    service_->start_worker();
    answer->wait(*service_);
}

void incoming_session::post_settings(settings values) const {
    if (!get_relay_server().empty()) values.relay_server = get_relay_server();
    service_->post(event::update_settings{.settings = std::move(values)});
}

// One event per medium, then a single update after the last; an empty list still posts the update.
void session_base::post_media(const media_vector& media) const {
    for (const media_ptr& medium : media) service_->post(event::api::set_media{.enable = true, .media = medium});
    service_->post(event::api::update_media{});
}

void session_base::close() {
    // Without a cookie the service has never run, and would not answer.
    if (std::exchange(closed_, true) || cookie_ == 0) return;
    // Notifications may arrive until the callback is unregistered, so the owner's queue must
    // outlive this call.
    service_->stop();
    service_->unregister_callback(event::log, cookie_);
}

// A media failure code wins over whatever the release report says.
std::int32_t session_base::end_code(const event::notify_session_state& report) const {
    return service_->media_failure_code().value_or(session_release_code(report, is_pstn()));
}

void session_base::notification_callback(int code, void* data, void* self) {
    static_cast<session_base*>(self)->forward_notification(code, data);
}

void session_base::forward_notification(int code, const void* data) {
    post_matching(notifications(), code, data, handle(), *owner_);
}

}  // namespace vokla
