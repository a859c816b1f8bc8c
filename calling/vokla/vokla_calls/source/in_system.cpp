#include "in_system.h"

namespace vokla::in {

system::system(const std::shared_ptr<service_create_info>& info, quib::sf::event_queue& queue)
    : session_system(info, queue, "in"), info_(*info) {
    session_description offer;
    offer.media = info_.media;
    offer.custom = info_.custom;
    set_peer_description(std::move(offer));
    set_peer_agent(info_.peer_user_agent);
    // An invitation without a token counts as bringing one, so an audio call never asks for an allocation.
    set_allocation_info({info_.token}, info_.peer_user_agent, info_.is_pstn());

    std::array<std::string, 4> texts;
    tag_st_session_create_info record = get_session_create_info(texts);
    record.incoming_session = info_.protocol_session;
    record.refresher = info_.refresher_uac;
    record.refresh_interval = info_.refresh_interval;
    create_signalling(record);
    st_session_start(signalling());
    logger("vokla::in::system::system").status("created");
}

system::~system() {
    const scribo::scope lines(logger("vokla::in::system::~system"));
    destroy_signalling();
}

void system::stop() {
    write_call_stats("CALLEE");
    st_session_stop(signalling());  // returns once the signalling has ended
    session_system::stop();
}

void system::hang_up() { answered_ ? session_system::hang_up() : reject(st_session_reject_kind::decline); }

std::string system::get_peer_name() const {
    const bool anonymous = !info_.caller.display.empty() && info_.caller_name().empty();
    return anonymous ? std::string() : info_.caller_identity();
}

bool system::prepare_answer() {
    constexpr auto lines = logger("vokla::in::system::accept");
    lines.status("Enter: system=[%p]", static_cast<void*>(this));
    answer_ = prepare_local_description();
    if (!answer_.entries.empty()) return true;
    lines.status("empty media list");
    reject(st_session_reject_kind::unsupported_media);
    return false;
}

void system::accept() {
    answered_ = true;
    st_session_accept_incoming(signalling(), plain_offer(answer_).get());
}

void system::reject(st_session_reject_kind reason) {
    if (!std::exchange(answered_, true)) st_session_reject_incoming(signalling(), reason);
}

void system::start_ringing() {
    stop_ringing();
    for (const ringing_info& entry : ringing_) {
        try {
            if (entry.device.kind == vokla_device_beeper) {
                melody_player_.emplace(entry.path, entry.repeat);
            } else {
                file_players_.emplace_back(entry.device, entry.path, entry.repeat);
            }
        } catch (const std::exception&) {
            logger("vokla::in::system::start_ringing").error("Unable to play ringtone");
        }
    }
}

void system::stop_ringing() {
    file_players_.clear();
    melody_player_.reset();
}

}  // namespace vokla::in
