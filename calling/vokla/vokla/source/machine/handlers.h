// What the system does with each event that does not change its state. states.h says which state takes which.
#pragma once

#include "machine/system.h"
#include "vokla_types/events/internal.h"

namespace vokla::fsm {

namespace api = event::api;
namespace rmch = event::rmch;
namespace streg = event::streg;

// The service

inline void handle(system& host, const api::register_callback& request) {
    // Completed only after the callback has been added, so whoever waits for the completion finds
    // it in place.
    host.app().add(request.function, request.user_data);
    request.completion.complete(true);
}

inline void handle(system& host, const api::unregister_callback& request) {
    // Removal must come before the completion: the caller may free its user data as soon as the
    // request is complete.
    host.app().remove(request.function, request.user_data);
    request.completion.complete(true);
}

inline void handle(system& host, const api::get_session_stat& request) {
    // The reply is filled before the request completes, since the waiting caller reads it right
    // afterwards. It holds the short report and not the full one.
    request.reply.fill(short_report(host.statistics()));
    request.completion.complete(true);
}

inline void handle(system&, const api::log_level& request) { scribo_set_global_level(request.level); }

inline void handle(system& host, const event::stacct::account_info& info) {
    // The null call marks an event of the service as a whole, not of one call.
    host.app().raise(nullptr, vokla_ev_account_info, info.text);
}

// The network

inline void handle(system& host, const api::detect_bw&) { host.detect_bw(); }
inline void handle(system& host, const api::detect_bw_result& result) { host.report_bandwidth(result); }
inline void handle(system& host, const event::nat_type_detected& nat) {
    host.set_nat_type(nat.type, nat.mapped_address);
}
inline void handle(system& host, const event::nat_type_detection_error&) { host.end_nat_detection(); }

// New calls and their defaults

inline void handle(system& host, const api::create_outgoing_session& request) {
    // The flag is false in every state that uses this handler. The idle state, which a successful
    // login leads to, takes the request itself and passes true.
    host.factory().create_outgoing_session(request, false);
}
inline void handle(system& host, const api::create_conf_session& request) {
    host.factory().create_conf_session(request);
}
inline void handle(system& host, const streg::new_incoming_session& offer) {
    host.factory().take_incoming(offer.service);
}
inline void handle(system& host, const api::set_default_devices& request) {
    host.factory().set_default_devices(request);
}
inline void handle(system& host, const api::set_default_ringing_info& request) {
    host.factory().set_default_ringing(request.ringing);
}
inline void handle(system& host, const api::set_default_ringtone& request) {
    host.settings().sound_files.ring_override = request.path;
}

// Existing calls

inline void handle(system& host, const api::initiate_outgoing_session& request) {
    // Devices are checked only for a call that is known, and before the call receives the request.
    // Forwarding happens either way, so an unknown call is left to forward().
    if (host.calls().find(request.call)) host.factory().check_audio_devices(request.call);
    host.calls().forward(request);
}

inline void handle(system& host, const event::session_api_call& wrapper) {
    // The wrapper carries a request meant for one call, and the system passes it to that call's
    // queue without looking inside. If the call has no queue, because it has already gone for
    // instance, the request is dropped.
    if (auto* queue = host.calls().queue_of(wrapper.call)) wrapper.forward(*queue);
}

inline void handle(system& host, const api::set_media& request) { host.calls().forward(request); }
inline void handle(system& host, const api::update_media& request) { host.calls().forward(request); }
inline void handle(system& host, const api::hangup& request) { host.calls().forward(request); }
inline void handle(system& host, const api::connect_ack& request) {
    host.calls().connect_ack(request.call, request.exclusive);
}
inline void handle(system& host, const api::destroy_session& request) {
    host.calls().destroy_session(request.call, true);
}
inline void handle(system& host, const event::session_stopped& stopped) {
    host.calls().on_session_stopped(stopped.call);
}

// Takes any event type that has an `owner_code` member. A new notification of this sort needs no
// handler here, only an entry in the `handles` list of the states that should take it; the call
// list does the rest. An event with a plain overload above still goes to that overload if both
// match exactly.
template <class Notification>
requires requires { Notification::owner_code; }
void handle(system& host, const Notification& report) { host.calls().update(report); }

// The preview

inline void handle(system& host, const api::start_local_video& request) {
    const device_vector& chosen = host.factory().default_cameras();
    // The configured camera replaces the request's only if the request asks for the default and a
    // default list is set. With cameras A and B configured, a default request opens A; a request
    // that names C opens C. With an empty list the request's own value is passed on unchanged,
    // even when it means the default.
    const bool by_default = request.camera.kind == vokla_device_default && !chosen.empty();
    host.preview().start(by_default ? chosen.front() : request.camera, request.target);
}

inline void handle(system& host, const api::stop_local_video&) { host.preview().stop(); }
inline void handle(system& host, const api::video_render& request) { host.preview().render(request); }
inline void handle(system& host, const api::local_video_snapshot& request) {
    host.preview().take_snapshot(request.format);
}
inline void handle(system& host, const api::free_snapshot& request) { host.preview().free_snapshot(request.data); }
inline void handle(system& host, const rmch::local_frame_rate& rate) { host.preview().report(rate); }
inline void handle(system& host, const rmch::local_frame_size& size) { host.preview().report(size); }
inline void handle(system& host, const rmch::channel_error& error) { host.preview().report(error); }
inline void handle(system& host, const rmch::video_snapshot& snapshot) { host.preview().report(snapshot); }

}  // namespace vokla::fsm
