/*
 * Carries out what the states ask for, by passing the work to the shared helper, the candidate
 * exchange and the connection handler, and turns the outcomes into callbacks. Values that arrive
 * with one event and are needed in a later step, such as the timeout and the connection id, are
 * kept here in between.
 */
#include "system.h"

namespace rm_network {

system::system(quib::sf::event_queue& queue, const tag_rm_network_create_info& info, rm_network_component_number number)
    : system_base(queue, fsm::event::machine_log),
      number_(number),
      keep_alive_(info.keep_alive),
      candidates_(number, info.local_profile.is_callee_),
      handler_(*this, number, info.media_kind, keep_alive_.payload) {
    set_callstat(info.statistics);
}

void system::build_channels(const fsm::event::build_channel& request) {
    constexpr auto building = logger("rm_network::fsm::building::building");
    // Kept because `detect` runs on a later event that brings no timeout of its own.
    timeout_ = request.timeout;
    if (number_ == rm_network_rtp) {
        building.status("calling detect rtp");
        helper_->buildRtp(timeout_, request.remote_ice);
    } else {
        building.status("calling detect rtcp");
        helper_->buildRtcp(timeout_);
    }
}

void system::detect(const std::vector<P2PCEChannelSpec>& channels) { handler_.startDetection(channels, timeout_); }

void system::report_local(const std::vector<P2PCEConnInfo>& endpoints) {
    const component own = candidates_.build_component_list(endpoints);
    const rm_network_connection_info info{.component = own.c_form()};
    fire_callbacks(rm_network_cb_connection_info, &info);
}

void system::report_local_failure(const char* text) {
    handler_.close();
    const rm_network_connection_info info{.result = 1, .error_text = vokla::to_counted_string(text)};
    fire_callbacks(rm_network_cb_connection_info, &info);
}

bool system::accept_remote(const fsm::event::connect& request) {
    timeout_ = request.timeout;
    connection_id_ = request.connection_id;
    payload_types_ = request.payload_types;
    // The timeout, id and payload types are taken over even when the candidates are unchanged and
    // this gives false.
    return candidates_.set_remote_component_list(request.remote);
}

void system::connect() {
    log().status("relay_owner=%d; calling re-connect", relay_owner());
    handler_.connect(candidates_.remotes(), candidates_.ice(), timeout_,
                     {.rtcp = number_ == rm_network_rtcp, .payloadTypes = payload_types_});
}

void system::report_status(const std::string& text, rm_network_connect_code code) {
    const rm_network_connection_status status{connection_id_, vokla::to_counted_string(text), code};
    fire_callbacks(rm_network_cb_connection_status, &status);
}

void system::keep_alive() {
    // With no media flowing, the message goes out at once. In other modes it is only marked as
    // due, and the handler deals with it.
    if (mode_ == rm_network_media_not_sent || mode_ == rm_network_media_stopped) {
        handler_.sendKeepAliveNow();
    } else {
        handler_.markKeepAliveDue();
    }
}

void system::close() {
    // The helper goes first, so that it posts no more results while the handler closes. This runs
    // in the `final` state and again from the destructor, so it has to bear being repeated.
    if (helper_) helper_->close();
    handler_.close();
}

}  // namespace rm_network
