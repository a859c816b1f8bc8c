// The C functions for calls and their media.
#include "api/entry.h"
#include "vokla/vokla.h"
#include "vokla_handles/session.h"

using namespace vokla::entry;
using vokla::service;
namespace api = vokla::fsm::event::api;

namespace {

/// Gives the system time to set the call up before the application goes on.
constexpr quib::sys::milliseconds creation_pause{50};

template <class Session, class Request>
vokla_call* create(service& self, const vokla_call_setup& setup) {
    auto session = std::make_shared<Session>();
    vokla_call* const call = session->handle();
    self.post(Request(std::move(session), setup));
    quib::sys::sleep(creation_pause);
    return call;
}

vokla_media_info block_or_zeros(bool enable, const vokla_media_info* media) {
    return enable ? required(media) : vokla_media_info{};
}

template <class Medium, class Record>
api::set_media set_media(vokla_call* call, bool enable, const Record& record) {
    return {.call = call, .enable = enable, .media = std::make_shared<Medium>(record)};
}

}  // namespace

vokla_call* vokla_create_call(vokla_service* handle, const vokla_call_setup* setup) {
    return with_service(handle, [&](service& self) {
        return required(setup).call_type == vokla_call_conference
                   ? create<vokla::conference_session, api::create_conf_session>(self, *setup)
                   : create<vokla::outgoing_session, api::create_outgoing_session>(self, *setup);
    });
}

void vokla_make_call(vokla_service* handle, vokla_call* call) {
    to_system(handle, [&] { return api::initiate_outgoing_session{.call = call}; });
}

void vokla_process_incoming_call(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, [] { return api::incoming_ack{}; });
}

void vokla_accept_in_call(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, [] { return api::accept_incoming{}; });
}

void vokla_decline_in_call(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, [] { return api::decline_incoming{}; });
}

void vokla_connect_ack(vokla_service* handle, vokla_call* call, bool exclusive) {
    to_system(handle, [&] { return api::connect_ack{.call = call, .exclusive = exclusive}; });
}

void vokla_hold_call(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, [] { return api::hold{}; });
}

void vokla_resume_call(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, [] { return api::resume{}; });
}

void vokla_release_call(vokla_service* handle, vokla_call* call) {
    to_system(handle, [&] { return api::hangup{.call = call}; });
}

void vokla_destroy_call(vokla_service* handle, vokla_call* call) {
    to_system(handle, [&] { return api::destroy_session{.call = call}; });
}

void vokla_send_dtmf(vokla_service* handle, vokla_call* call, int32_t digit) {
    to_call(handle, call, [&] { return api::send_dtmf{.digit = digit}; });
}

void vokla_send_text_message(vokla_service* handle, vokla_call* call, const vokla_text_message* message) {
    to_call(handle, call,
            [&] { return api::send_text_message{.text = text(&required(message).text), .value = message->value}; });
}

int32_t vokla_get_call_stats(vokla_service* handle, vokla_call* call, int32_t key, char* buffer, int32_t length) {
    std::int32_t result = 0;
    with_service(handle, [&](service& self) {
        api::get_call_stats request{.key = key, .reply = {buffer, length, &result}};
        if (self.refuses_to_wait(request)) return;
        const auto answer = request.completion.waiting_side();
        self.post(vokla::fsm::event::session_api_call_t(call, std::move(request)));
        answer->wait(self);
    });
    return result;
}

void vokla_set_audio_media(vokla_service* handle, vokla_call* call, bool enable, const vokla_media_info* media) {
    to_system(handle, [&] { return set_media<vokla::audio_media_info>(call, enable, block_or_zeros(enable, media)); });
}

void vokla_set_video_media(vokla_service* handle, vokla_call* call, bool enable, const vokla_media_info* media) {
    with_service(handle, [&](service& self) {
        vokla_media_info block = block_or_zeros(enable, media);
        if (self.has_event_loop()) vokla::add_polled_mode_renderer(block, handle);
        self.post(set_media<vokla::video_media_info>(call, enable, block));
    });
}

void vokla_set_custom_media(vokla_service* handle, vokla_call* call, bool enable,
                            const vokla_custom_media_info* media) {
    to_system(handle, [&] { return set_media<vokla::custom_media_info>(call, enable, required(media)); });
}

void vokla_update_media(vokla_service* handle, vokla_call* call) {
    to_system(handle, [&] { return api::update_media{.call = call}; });
}

void vokla_accept_media_update(vokla_service* handle, vokla_call* call, const vokla_media_list* media) {
    to_call(handle, call, [&] { return api::accept_update{.media = vokla::make_media_list(required(media))}; });
}

void vokla_reject_media_update(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, [] { return api::reject_update{}; });
}
