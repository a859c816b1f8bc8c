#include "st_session.h"

namespace vokla {
namespace {

namespace sts = fsm::event::sts;

/// Codes that the interface reserves for a hold and a resume that the peer has confirmed.
constexpr int remote_hold_code = 13;
constexpr int remote_resume_code = 14;

void post_allocation(quib::sf::event_queue& owner, const rmp_custom_params& plain) {
    try {
        const rmp::custom_params answer(plain);
        std::vector<std::string> tokens = parse_relay_tokes(answer);
        sts::allocation_info info{.tokens = std::move(tokens), .pstn = is_pstn_call(answer.headers)};
        answer.headers.get(info.peer_user_agent, "O-Peer-User-Agent");
        answer.headers.get(info.server_info, "O-Server-Info");
        owner.post(std::move(info));
    } catch (const std::exception&) {
        owner.post(sts::allocation_failed{});
    }
}

bool carries_record(int code) {
    switch (code) {
        case st_session_allocation_ok:
        case st_session_ringing:
        case st_session_progress:
        case st_session_connected:
        case st_session_released:
        case st_session_update_ok:
        case st_session_update_failed:
        case st_session_remote_update:
        case st_session_remote_update_failed:
        case st_session_custom_msg_ok:
        case st_session_custom_msg_failed:
        case st_session_custom_msg: return true;
        default: return false;
    }
}

void on_callback(quib::sf::event_queue& owner, int code, const void* data) {
    if (!data && carries_record(code))
        return logger("vokla::st_session::on_callback").error("dropping report %d without its record", code);
    const auto* const custom = static_cast<const rmp_custom_params*>(data);
    const auto* const failure = static_cast<const st_session_failure*>(data);
    const auto reason = [&] { return static_cast<std::int32_t>(failure->reason); };
    const auto description = [&] {
        const auto& offer = *static_cast<const st_session_offer*>(data);
        return session_description(offer.description.media, offer.custom);
    };

    switch (code) {
        case st_session_allocation_ok: return post_allocation(owner, *custom);
        case st_session_allocation_failed: return owner.post(sts::allocation_failed{});
        case st_session_trying: return owner.post(sts::trying{});
        case st_session_ringing: return owner.post(sts::ringback{.description = description()});
        case st_session_progress: return owner.post(sts::progress{.description = description()});
        case st_session_connected: return owner.post(sts::connected{.description = description()});
        case st_session_acknowledged: return owner.post(sts::accept_ack{});
        case st_session_released:
            return owner.post(sts::released{.release_type = reason(),
                                            .sip_status = failure->status,
                                            .custom = rmp::custom_params(failure->custom)});
        case remote_hold_code: return owner.post(sts::remote_hold{});
        case remote_resume_code: return owner.post(sts::remote_resume{});
        case st_session_update_ok: return owner.post(sts::update_ok{.description = description()});
        case st_session_update_failed:
            return owner.post(sts::update_failed{
                .custom = rmp::custom_params(failure->custom), .reason = reason(), .sip_status = failure->status});
        case st_session_remote_update: return owner.post(sts::remote_update{.description = description()});
        case st_session_remote_update_ok: return owner.post(sts::remote_update_ok{});
        case st_session_remote_update_failed: return owner.post(sts::remote_update_fail{.reason = reason()});
        case st_session_custom_msg_ok:
        case st_session_custom_msg_failed: {
            const auto id = static_cast<std::int32_t>(static_cast<const st_session_message_result*>(data)->context);
            return owner.post(sts::custom_msg{.delivered = code == st_session_custom_msg_ok, .message_id = id});
        }
        case st_session_custom_msg: return owner.post(sts::remote_custom_msg{.custom = rmp::custom_params(*custom)});
    }
}

}  // namespace

st_session::st_session(const tag_st_session_create_info& info, quib::sf::event_queue& owner)
    : service_(st_session_create(&info), {st_session_destroy, st_session_register_cb, st_session_unregister_cb},
               [&owner](int code, void* data) { on_callback(owner, code, data); }) {}

st_session::~st_session() { logger("vokla::st_session::~st_session").status("enter"); }

plain_offer::plain_offer(const media_connection_info_list& media, const rmp_custom_params& custom)
    : address_(select_primary_address(media).address),
      record_{{to_counted_string(address_), 0, to_plain_connection_info_list(media)}, custom} {}

std::vector<std::string> parse_relay_tokes(const rmp::custom_params& answer) {
    constexpr std::string_view opening = "<token>";
    constexpr std::string_view closing = "</token>";

    std::string text;
    if (!answer.params.get(text, "orsolo+xml")) {
        answer.headers.get(text, "O-Token");
        return {text};
    }
    std::vector<std::string> tokens;
    for (std::size_t start = text.find(opening); start != text.npos;) {
        start += opening.size();
        const std::size_t end = text.find(closing, start);
        if (end == text.npos) break;
        tokens.push_back(text.substr(start, end - start));
        start = text.find(opening, end);
    }
    if (tokens.empty())
        quib::error_site(logger("vokla::parse_relay_tokes")).raise("parse_relay_tokes: no tokens found");
    return tokens;
}

}  // namespace vokla
