// Which media a call is to have, and on which devices.

#include <algorithm>

#include "host/session_system.h"
#include "vokla_media/engines/devices.h"

namespace vokla {
namespace {

/// The device that `find` makes of a preferred name; nothing when there is none at all.
template <class Find>
std::optional<device_info> resolve(const std::string& preferred, Find find) {
    try {
        return device_info(vokla_device_named, find(preferred));
    } catch (const std::exception&) {
        // A failed search becomes an empty result, so that one missing device does not end the
        // loop over the other preferences.
        return std::nullopt;
    }
}

/// Named entries are replaced by devices that exist. No entries at all stand for one without a preference.
device_vector resolve_audio(const device_vector& defaults, bool capture) {
    // Entries of another kind than named pass through unchanged. A name without a device is
    // dropped, so the result can be shorter than the defaults, or empty.
    constexpr auto log = logger("vokla::session_system::init_default_audio_devices");
    const auto find = [capture](const std::string& name) { return find_audio_device(name, capture); };
    device_vector devices;
    for (const device_info& entry : defaults.empty() ? device_vector{{vokla_device_named, ""}} : defaults) {
        if (entry.kind != vokla_device_named) {
            devices.push_back(entry);
            continue;
        }
        if (!defaults.empty()) log.status(capture ? "pref capt=[%s], " : "pref rndr=[%s], ", entry.name.c_str());
        if (const auto found = resolve(entry.name, find)) devices.push_back(*found);
    }
    return devices;
}

}  // namespace

void session_system::set_default_devices(std::int32_t kind, const device_vector& capture, const device_vector& render) {
    if (kind == vokla_media_audio) default_audio_ = {capture, render};
    if (kind == vokla_media_video) default_video_ = {capture, render};
}

// Fills only what the application left open and the direction needs: a medium that only receives
// gets no capture device, and a list that already has entries is not touched.
void session_system::init_default_audio_devices(device_media_info& audio) const {
    if (audio.capture_devices.empty() && audio.sends())
        audio.capture_devices = resolve_audio(default_audio_.capture, true);
    if (audio.render_devices.empty() && audio.receives())
        audio.render_devices = resolve_audio(default_audio_.render, false);
}

// The preferred render entries are taken over as they are; only capture names are looked up.
void session_system::init_default_video_capt_devices(device_media_info& video) {
    constexpr auto log = logger("vokla::session_system::init_default_video_capt_devices");
    if (video.render_devices.empty() && video.receives()) video.render_devices = default_video_.render;
    if (!video.capture_devices.empty() || !video.sends()) return;

    // One preference that cannot be found is enough to ask for a fallback. With cameras A and B
    // preferred and B missing, the list becomes A followed by whatever the search for an empty
    // name finds.
    bool needs_fallback = default_video_.capture.empty();
    for (const device_info& entry : default_video_.capture) {
        const bool named = entry.kind == vokla_device_named;
        if (named) log.status("pref capt=[%s], ", entry.name.c_str());
        const auto found = named ? resolve(entry.name, find_video_device) : entry;
        if (found) video.capture_devices.push_back(*found);
        needs_fallback = needs_fallback || !found;
    }
    if (!needs_fallback) return;
    const auto any = resolve("", find_video_device);
    any ? video.capture_devices.push_back(*any) : notify_info(vokla_info_no_camera);
}

// Works on a clone, so the caller's medium keeps its empty device lists. Custom media are returned
// as they came, and have to be, because the cast below holds only for media with devices.
media_ptr session_system::with_default_devices(const media_ptr& medium) {
    if (medium->kind == vokla_media_custom) return medium;
    const auto copy = std::static_pointer_cast<device_media_info>(medium->clone());
    medium->kind == vokla_media_audio ? init_default_audio_devices(*copy) : init_default_video_capt_devices(*copy);
    return copy;
}

void session_system::set_media(bool add, const media_ptr& medium) {
    // The first change after a commit starts again from the media of the call, which drops
    // leftovers of an abandoned request. Later changes before the next commit build on one
    // another.
    if (std::exchange(committed_, false)) requested_media_ = current_media_;
    if (add) return put_media(requested_media_, with_default_devices(medium));
    if (const auto found = find_media(requested_media_, *medium); found != requested_media_.end())
        requested_media_.erase(found);
}

void session_system::set_requested_media(const media_vector& media) {
    committed_ = false;
    requested_media_.clear();
    for (const media_ptr& medium : media) requested_media_.push_back(with_default_devices(medium));
}

// Compares kinds of media and directions but not devices. With the sizes equal, looking up each
// current medium in the request is enough. Audio both ways against audio that only sends counts as
// different.
bool session_system::media_lists_equal() const {
    return requested_media_.size() == current_media_.size() &&
           std::ranges::all_of(current_media_, [this](const media_ptr& medium) {
               const auto requested = find_media(requested_media_, *medium);
               return requested != requested_media_.end() && (*requested)->direction == medium->direction;
           });
}

// Makes the requested media those of the call. A second commit without a new request between is
// refused, as committed_ is still set.
void session_system::commit_media() {
    const scribo::scope log(logger("vokla::session_system::commit_media"));
    if (committed_) return log.error("media already commited");
    // An update that changes no direction and brings no streams leaves the streams and the peer's
    // description alone.
    if (update_ && !(media_lists_equal() && update_->new_streams.empty())) commit_update();
    current_media_ = requested_media_;
    committed_ = true;
}

void session_system::commit_update() {
    // Old streams that have a successor go before the splice. Afterwards new_streams is empty and
    // both would stand in one list, where old and new could no longer be told apart.
    destroy_streams_unless(
        streams_, [this](media_stream& old) { return !find_stream(update_->new_streams, old.get_media_type()); });
    streams_.splice(streams_.end(), update_->new_streams);
    // What remains has to be both requested and accepted by the peer's new description; a stream
    // that fails either test is destroyed.
    destroy_streams_unless(streams_, [this](media_stream& stream) {
        const auto requested = find_media(requested_media_, *stream.media());
        if (requested == requested_media_.end()) return false;
        stream.set_media_info(*requested);  // First, since connecting works the mode out from the new direction.
        return stream.connect_to_remote(update_->description.media);
    });
    peer_description_ = update_->description;
}

}  // namespace vokla
