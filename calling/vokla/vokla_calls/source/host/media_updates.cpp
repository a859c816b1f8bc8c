// Hold, resume and changes of media in a connected call, from either side.

#include <algorithm>

#include "host/session_system.h"

namespace vokla {
namespace {

namespace event = fsm::event;

/// Peers up to this version do not say what their offer is for.
bool omits_invite_type(const std::string& agent) {
    int major = 0;
    int minor = 0;
    parse_peer_version(agent, major, minor);
    return major <= 1 && minor <= 8;
}

// The list is a copy, but its entries are shared pointers, so the mode is written into the
// caller's entries too. It is meant for freshly built lists such as those of
// get_local_connection_info_list.
media_connection_info_list with_mode(media_connection_info_list list, rmp_media_mode mode) {
    for (const auto& entry : list.entries) entry->mode = mode;
    return list;
}

media_connection_info_list flipped(media_connection_info_list list) {
    swap_send_receive_modes(list);
    return list;
}

/// Whether the offer has the media of the call, each of which `objection` lets pass by returning null.
template <class Objection>
bool restates_call(scribo::writer log, const std::optional<session_description>& known,
                   const session_description& offer, Objection objection) {
    // The checks run from the whole to the single entry, and the first reason found is logged.
    // Since objection runs before the test for a missing entry, it has to cope with a null second
    // argument.
    const auto first_objection = [&]() -> const char* {
        if (!known) return "empty peer media";
        if (offer.media.entries.size() != known->media.entries.size()) return "different media size";
        for (const auto& entry : offer.media.entries) {
            const connection_info_ptr before = find_connection_info(known->media, entry->media_type);
            if (const char* reason = objection(*entry, before)) return reason;
            if (!before) return "media not found";
        }
        return nullptr;
    }();
    log.status("%s", first_objection != nullptr ? first_objection : "exit");
    return first_objection == nullptr;
}

}  // namespace

// The kind of update is not stored but read from the header in the update's description. Anything
// other than hold or resume, a missing header included, counts as a change of media, so replacing
// the description can change the answer.
invite_type session_system::get_invite_type() const {
    if (!update_) return invite_type::none;
    std::string purpose;
    update_->description.custom.headers.get(purpose, invite_type_header);
    if (purpose == "hold") return update_->local ? invite_type::local_hold : invite_type::remote_hold;
    if (purpose == "resume") return update_->local ? invite_type::local_resume : invite_type::remote_resume;
    return update_->local ? invite_type::local_change : invite_type::remote_change;
}

bool session_system::is_changing_media() const {
    const invite_type type = get_invite_type();
    return type == invite_type::local_change || type == invite_type::remote_change;
}

// Until the peer answers, the description holds nothing but our own headers, which is enough for
// get_invite_type.
void session_system::set_local_update(rmp::custom_params custom) {
    update_ = media_update_block{.local = true};
    update_->description.custom = std::move(custom);
}

// For a peer that leaves the header out, the purpose is worked out from the offer and added to our
// copy, so the rest of the code reads it as if it had been sent.
void session_system::set_remote_update(const session_description& offer) {
    update_ = media_update_block{.description = offer};
    orsolo_extension_helper& headers = update_->description.custom.headers;
    if (!omits_invite_type(peer_agent_) || headers.contains(invite_type_header)) return;
    // Hold is tested first. If the known description was already send-only, a repeated send-only
    // offer would pass both tests, and it is then taken as a hold. An offer that passes neither
    // stays a change of media.
    if (is_remote_hold_request(offer)) {
        headers.add("hold", invite_type_header);
    } else if (is_remote_resume_request(offer)) {
        headers.add("resume", invite_type_header);
    }
}

bool session_system::is_remote_hold_request(const session_description& offer) const {
    return restates_call(logger("vokla::session_system::is_remote_hold_request"), peer_description_, offer,
                         [](const media_connection_info& entry, const connection_info_ptr&) {
                             return entry.mode != rmp_mode_send_only ? "not sendonly" : nullptr;
                         });
}

// A resume repeats the modes of the description we already know. A missing entry raises no
// objection here, because restates_call reports it right after.
bool session_system::is_remote_resume_request(const session_description& offer) const {
    return restates_call(logger("vokla::session_system::is_remote_resume_request"), peer_description_, offer,
                         [](const media_connection_info& entry, const connection_info_ptr& before) {
                             return before && before->mode != entry.mode ? "mode is different" : nullptr;
                         });
}

bool session_system::local_media_differs(const media_connection_info_list& offer) const {
    return !same_connection_modes(get_local_connection_info_list(), offer);
}

// Describes the media as they will be after the change, so an update has to be under way.
media_connection_info_list session_system::get_update_list() {
    if (!update_->local) {
        // In a remote change, media that the peer's offer lacks are taken out of the request
        // itself, not just out of the answer. The commit that follows therefore drops their
        // streams as well.
        std::erase_if(requested_media_, [this](const media_ptr& medium) {
            return !find_connection_info(update_->description.media, to_protocol_media_type(medium->kind));
        });
    }
    media_connection_info_list list;
    for (const media_ptr& medium : requested_media_) {
        const media_stream* stream = find_stream(streams_, medium->kind);
        if (stream == nullptr) stream = find_stream(update_->new_streams, medium->kind);
        if (stream == nullptr) continue;
        list.entries.push_back(describe(*stream));
        // The mode comes from the requested direction, because a running stream keeps its old one
        // until commit_update. Changing audio from both ways to sending only is thus described
        // before the stream itself changes.
        list.entries.back()->mode = to_protocol_media_mode(medium->direction);
    }
    return list;
}

// Sends our own hold, resume or change. With no update, or with one from the peer, nothing is
// sent.
void session_system::send_update() {
    media_connection_info_list offer;
    switch (get_invite_type()) {
        case invite_type::local_hold: offer = with_mode(get_local_connection_info_list(), rmp_mode_send_only); break;
        case invite_type::local_resume: offer = flipped(get_local_connection_info_list()); break;
        case invite_type::local_change: offer = flipped(get_update_list()); break;
        default: return;
    }
    st_session_local_update(signalling(), plain_offer(offer, update_->description.custom.get()).get());
}

// Answers the peer's update according to its kind; for an update of our own, or none, it does
// nothing.
void session_system::accept_remote_update() {
    media_connection_info_list answer;
    switch (get_invite_type()) {
        case invite_type::remote_hold: answer = with_mode(get_local_connection_info_list(), rmp_mode_inactive); break;
        case invite_type::remote_resume: answer = get_local_connection_info_list(); break;
        case invite_type::remote_change: answer = flipped(get_update_list()); break;
        default: return;
    }
    // Marks the update so that abandon_update will not reject what has been accepted.
    update_->answered = true;
    st_session_accept_remote_update(signalling(), plain_offer(answer).get());
}

void session_system::reject_remote_update() {
    st_session_reject_remote_update(signalling(), st_session_reject_kind::not_acceptable);
}

void session_system::apply_update_answer(const session_description& answer) {
    if (!update_ || !update_->local) return;
    // A resume stages no media: those of the call were committed when the hold ended, and stay.
    const bool changes_media = get_invite_type() == invite_type::local_change;
    // The kind had to be read before this line, because the answer replaces the headers that name
    // it. An answer to our hold that came without the header would otherwise look like a change
    // and commit media.
    update_->description = answer;
    // Follows the assignment, since commit_update connects the streams to the media in the
    // update's description.
    if (changes_media) commit_media();
}

// Only a peer's update that is still unanswered needs a rejection; for one of our own, or one
// already accepted, just the local state is cleared.
void session_system::abandon_update() {
    if (update_ && !update_->local && !update_->answered) reject_remote_update();
    discard_update();
}

void session_system::discard_update() {
    // After a commit this list is empty, as its streams were moved into the call. Only streams of
    // an update that did not go through are destroyed here.
    if (update_) destroy_all_streams(update_->new_streams);
    // Has to come before the test below, which reads update_. If our resume failed while
    // local_hold is still set, sound_comes_back now returns false and the waiting tones are
    // refused.
    update_.reset();
    // Marks the request as settled, so that the next set_media starts from current_media_ and not
    // from what this update had asked for.
    committed_ = true;
    // Tones that waited for the update to bring the sound back wait no more if it has not.
    if (started_audio_channel() == nullptr && !sound_comes_back()) refuse_waiting_tones();
}

// Overwrites the given media in place with the devices, flag and value of the call's own. Custom
// media are skipped, as they are no device_media_info and the casts would be invalid.
void session_system::merge_current_media_settings(media_vector& media) const {
    for (const media_ptr& medium : media) {
        const auto current = find_media(current_media_, *medium);
        if (medium->kind == vokla_media_custom || current == current_media_.end()) continue;
        const auto& from = static_cast<const device_media_info&>(**current);
        auto& to = static_cast<device_media_info&>(*medium);
        to.capture_devices = from.capture_devices;
        to.render_devices = from.render_devices;
        to.flag = from.flag;
        to.value = from.value;
    }
}

// Connection descriptions are turned into the public record and from there into media. The devices
// are then filled in from current_media_, which has to be up to date by then.
media_vector session_system::to_reported_media(const media_connection_info_list& list) const {
    vokla_media_list record;
    fill_public_media_info(list, record);
    media_vector media = make_media_list(record);
    merge_current_media_settings(media);
    return media;
}

void session_system::notify_media_updated(const rmp::custom_params& custom) {
    notify(event::notify_session_state{.state = vokla_state_media_updated,
                                       .media = to_reported_media(get_local_connection_info_list()),
                                       .custom = custom});
}

// A call that we hold is reported as held even when this is reached, so the application does not
// take it for a running one.
void session_system::notify_connected() {
    if (local_hold) return notify_state(vokla_state_held);
    notify(event::notify_session_state{.state = vokla_state_connected,
                                       .media = to_reported_media(get_local_connection_info_list())});
}

}  // namespace vokla
