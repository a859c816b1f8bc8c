/*
 * Builds the requests that carry an application's call into the library, taking over its texts,
 * devices and ringing entries, and writes text answers back into the caller's buffer. Several
 * constructors also log what was asked for. They read the members for this, since the parameters
 * have been moved from by then.
 */
#include "vokla_types/events/requests.h"

#include "rmp/counted_string.h"

namespace vokla {
namespace {

// A conference returns early and so may keep an empty display name. For other calls the address
// stands in for a missing one. Call types other than conference and telephone count as a call to a
// computer.
remote_party called_party(const vokla_call_setup& setup) {
    remote_party party{party_computer, to_string(setup.called_address), to_string(setup.called_display)};
    if (setup.call_type == vokla_call_conference) {
        party.kind = party_conference;
        return party;
    }
    if (setup.call_type == vokla_call_telephone) party.kind = party_telephone;
    if (party.display.empty()) party.display = party.address;
    return party;
}

void log_first(const char* function, const std::vector<ringing_info>& ringing) {
    // Only the first entry is logged, and front() needs one to exist.
    if (ringing.empty()) return;
    logger(function).status("device=[%s], path=[%s]", ringing.front().device.name.c_str(),
                            ringing.front().path.c_str());
}

}  // namespace

call_request::call_request(std::shared_ptr<session_base> created, const vokla_call_setup& setup)
    : session(std::move(created)),
      caller_text(to_string(setup.caller_text)),
      caller_name(to_string(setup.caller_name)),
      remote(called_party(setup)),
      call_text(to_string(setup.call_text)) {}

// The result is the full length of the text, even when it is cut, so a caller can ask with no
// buffer and learn the size. One place is kept for the closing zero: "hello" into a buffer of 4
// gives "hel" and a result of 5.
void text_reply::fill(const std::string& text) const {
    *result = static_cast<std::int32_t>(text.size());
    if (buffer == nullptr || length <= 0) return;
    std::fill_n(buffer, length, '\0');
    text.copy(buffer, static_cast<std::size_t>(length - 1));
}

namespace fsm::event::api {

set_default_devices::set_default_devices(std::int32_t media_kind, device_vector capture_devices,
                                         device_vector render_devices)
    : kind(media_kind), capture(std::move(capture_devices)), render(std::move(render_devices)) {
    constexpr auto lines = logger("vokla::fsm::event::api::set_default_devices::set_default_devices");
    // An empty list logs nothing for that side.
    if (!capture.empty()) lines.status("catp device=[%s]", capture.front().name.c_str());
    if (!render.empty()) lines.status("rndr device=[%s]", render.front().name.c_str());
}

set_default_ringtone::set_default_ringtone(std::string file) : path(std::move(file)) {
    logger("vokla::fsm::event::api::set_default_ringtone::set_default_ringtone").status("path=[%s]", path.c_str());
}

set_session_ringtone::set_session_ringtone(std::string file) : path(std::move(file)) {
    logger("vokla::fsm::event::api::set_session_ringtone::set_session_ringtone").status("path=[%s]", path.c_str());
}

set_default_ringing_info::set_default_ringing_info(std::vector<ringing_info> entries) : ringing(std::move(entries)) {
    log_first("vokla::fsm::event::api::set_default_ringing_info::set_default_ringing_info", ringing);
}

set_ringing_info::set_ringing_info(std::vector<ringing_info> entries) : ringing(std::move(entries)) {
    log_first("vokla::fsm::event::api::set_ringing_info::set_ringing_info", ringing);
}

}  // namespace fsm::event::api
}  // namespace vokla
