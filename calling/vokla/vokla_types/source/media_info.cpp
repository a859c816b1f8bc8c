/*
 * Holds the media of a call as shared objects and converts them to and from the application's flat
 * records. make_media_list reads such a record, put_media keeps one entry per medium, and
 * media_list_holder writes a record whose audio and video pointers lead into the holder itself.
 */
#include "vokla_types/media_info.h"

#include <algorithm>

#include "quib/text.h"
#include "rmp/counted_string.h"

namespace vokla {

device_media_info::device_media_info(vokla_media_kind media_kind, const vokla_media_info& info)
    : media_info(media_kind, info.direction, info.flag),
      value(info.value),
      capture_devices(make_embedded_device_vector(info.capture_devices)),
      render_devices(make_embedded_device_vector(info.render_devices)) {}

vokla_media_info device_media_info::to_public() const {
    return {direction, flag, value, vokla::to_public(capture_devices), vokla::to_public(render_devices)};
}

custom_media_info::custom_media_info(const vokla_custom_media_info& info)
    : media_info(vokla_media_custom, info.direction, info.flag), name(to_string(info.name)), value(info.value) {}

vokla_custom_media_info custom_media_info::to_public() const {
    return {direction, flag, to_counted_string(name), value};
}

// A kind without a case gives null, which the caller has to check before put_media, since that
// reads through the pointer.
media_ptr make_media_info(std::int32_t kind, std::int32_t direction, bool flag) {
    switch (kind) {
        case vokla_media_audio: return std::make_shared<audio_media_info>(direction, flag);
        case vokla_media_video: return std::make_shared<video_media_info>(direction, flag);
        case vokla_media_custom: return std::make_shared<custom_media_info>(direction, flag);
        default: return nullptr;
    }
}

// Audio and video match by kind alone, custom media also by name without regard to case.
media_vector::const_iterator find_media(const media_vector& list, const media_info& medium) {
    const auto name_of = [](const media_info& custom) -> const std::string& {
        // The cast is unchecked; it is reached only after both kinds have proved to be custom.
        return static_cast<const custom_media_info&>(custom).name;
    };
    return std::ranges::find_if(list, [&](const media_ptr& entry) {
        if (entry->kind != medium.kind) return false;
        return medium.kind != vokla_media_custom || quib::equals_ignoring_case(name_of(*entry), name_of(medium));
    });
}

void put_media(media_vector& list, media_ptr medium) {
    const auto found = find_media(list, *medium);
    if (found == list.end()) return list.push_back(std::move(medium));
    // Replaces the entry where it stands, so the order is kept. The index is needed because the
    // iterator found is const.
    list[found - list.cbegin()] = std::move(medium);
}

media_vector make_media_list(const vokla_media_list& list) {
    media_vector media;
    if (list.audio) media.push_back(std::make_shared<audio_media_info>(*list.audio));
    if (list.video) media.push_back(std::make_shared<video_media_info>(*list.video));
    for (std::int32_t i = 0; i < std::min(list.custom_count, VOKLA_MAX_CUSTOM_MEDIA); ++i) {
        // Of custom media with the same name the last one wins: "Chat" followed by "chat" leaves
        // one entry, in the first one's place.
        put_media(media, std::make_shared<custom_media_info>(list.custom[i]));
    }
    return media;
}

// The record points at audio_ and video_, so it is good only while the holder lives and until the
// next call.
void media_list_holder::to_public(vokla_media_list& list) {
    list = vokla_media_list();
    for (const media_ptr& entry : media) {
        // Ends the loop at whatever entry comes next once the custom slots are full, so audio and
        // video belong at the front, where make_media_list puts them.
        if (list.custom_count == VOKLA_MAX_CUSTOM_MEDIA) break;
        if (entry->kind == vokla_media_audio) {
            list.audio = &(audio_ = static_cast<const device_media_info&>(*entry).to_public());
        } else if (entry->kind == vokla_media_video) {
            list.video = &(video_ = static_cast<const device_media_info&>(*entry).to_public());
        } else {
            list.custom[list.custom_count++] = static_cast<const custom_media_info&>(*entry).to_public();
        }
    }
}

// Adds a second target only when the video goes to a single file. Calling it again changes
// nothing, because the count is then 2.
void add_polled_mode_renderer(vokla_media_info& video, vokla_service* service) {
    vokla_device_list& targets = video.render_devices;
    if (targets.count != 1 || targets.devices[0].render.kind != vokla_render_file) return;
    vokla_device& added = targets.devices[targets.count++];
    added = vokla_device();  // The caller has left anything in there.
    added.kind = vokla_device_render;
    added.render.kind = vokla_render_external;
    // The callback does nothing with the pictures it is given.
    added.render.external = {vokla_image_bgra32, [](std::int32_t, void*, void*) {}, service};
}

}  // namespace vokla
