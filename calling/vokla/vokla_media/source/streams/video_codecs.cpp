// Which codecs a video stream receives, sends and records with.

#include <algorithm>

#include "quib/settings.h"
#include "quib/text.h"
#include "vokla_media/streams/video_stream.h"

namespace vokla {
namespace {

/// Our payload numbers, best first. Codecs that are not here come after them.
constexpr std::int32_t full_priority[] = {123, 127, 126, 34, 130};
// Used when video_engine_type is not 0. Codecs 123 and 127 then lose their lead and sort after
// 130.
constexpr std::int32_t short_priority[] = {126, 34, 130};
/// RTP has seven bits for the number, so a codec above this can be listed and recorded but not sent.

void log_codecs(scribo::writer log, const char* title, const codec_list& list) {
    log.status("%s", title);
    for (const codec_ptr& codec : list.codecs) log.status("name=[%s], id=[%d]", codec->name().c_str(), codec->id);
}

/// Takes the peer's format parameters and keeps within the size and the rate that they name.
void limit_to(video_codec& codec, const std::string& parameters) {
    codec.fmtp = parameters;
    orsolo_extension_helper items;
    items.add(parameters, "fmtp");
    const auto lower = [&](auto& ours, const char* name) {
        std::int32_t theirs = 0;
        items.get(theirs, "fmtp", name);
        // A missing value stays 0 and changes nothing. Against our rate of 30, a peer's 15 gives
        // 15 and a peer's 60 leaves 30, so a limit is never raised.
        if (theirs >= 1 && theirs < ours) ours = static_cast<std::remove_reference_t<decltype(ours)>>(theirs);
    };
    lower(codec.format.frame_rate, "frame_rate");
    lower(codec.format.width, "width");
    lower(codec.format.height, "height");
}

}  // namespace

// Makes new codec objects on each call, so configure_send_codecs can change numbers and limits
// without touching the receive list. Empty without a channel, as the engine is asked for its
// codecs through it.
codec_vector video_stream::get_supported_codecs() const {
    codec_vector supported;
    if (!channel_) return supported;
    for (std::int32_t index = 0, count = medra_video_count_codecs(channel_->handle()); index < count; ++index) {
        medra_video_codec offered{};
        medra_video_get_codec_capability(channel_->handle(), index, &offered);
        const std::int32_t id = video_payload_type(offered.name);
        // Leaves out codecs that we have no payload number for and those that the settings turn
        // off.
        if (id != payload::unknown && settings().is_video_codec_enabled(offered.name, offered.payload_type)) {
            supported.push_back(std::make_shared<video_codec>(offered, id));
        }
    }
    log_codec_map(logger("vokla::video_stream::get_codec_priority_map"));
    using order = std::span<const std::int32_t>;
    const order priority = settings().video_engine_type != 0 ? order(short_priority) : order(full_priority);
    // Sorts by position in the priority list. A codec not found there gets the end position and so
    // comes last, and the stable sort keeps such codecs in the engine's order. With the full list,
    // 34, 130, 127 becomes 127, 34, 130.
    std::ranges::stable_sort(supported, {},
                             [&](const codec_ptr& codec) { return std::ranges::find(priority, codec->id); });
    return supported;
}

void video_stream::configure_rcv_codecs() {
    receive_codecs_.codecs = get_supported_codecs();
    for (const codec_ptr& codec : receive_codecs_.codecs) {
        const medra_video_codec& format = static_cast<const video_codec&>(*codec).format;
        // Written with the same three names that limit_to looks for in a peer's parameters.
        codec->fmtp = quib::format("frame_rate=%d;width=%d;height=%d;", format.frame_rate, format.width, format.height);
    }
    log_codecs(logger("vokla::video_stream::configure_rcv_codecs"), "List of rcv video codecs:", receive_codecs_);
}

// Takes the first of our codecs, best first, that the peer has too. The list ends with one codec,
// or none if nothing matches.
void video_stream::configure_send_codecs(const media_connection_info& peer) {
    send_codecs_.codecs.clear();
    for (const codec_ptr& codec : get_supported_codecs()) {
        // Numbers above the fixed range are chosen by each side for itself, so those codecs are
        // matched by name; fixed numbers mean the same to both.
        const codec_ptr partner = codec->payload_type() > payload::last_fixed
                                      ? find_codec_by_name(peer.codecs, codec->name())
                                      : find_codec_by_payload_type(peer.codecs, codec->payload_type());
        if (!partner || std::max(codec->id, partner->payload_type()) > payload::highest) continue;
        // Packets must carry the number that the peer gave the codec, not ours.
        codec->set_payload_type(partner->payload_type());
        if (!partner->fmtp.empty()) limit_to(static_cast<video_codec&>(*codec), partner->fmtp);
        send_codecs_.codecs.push_back(codec);
        break;
    }
    log_codecs(logger("vokla::video_stream::configure_send_codecs"), "List of send video codecs:", send_codecs_);
}

medra_video_codec video_stream::get_recording_codec() const {
    const quib::error_site error(logger("vokla::video_stream::get_recording_codec"));
    if (receive_codecs_.empty()) error.raise("there no receive video codec in the list");
    std::string name;
    quib::settings(call_service_key).get_string("UseVideoCodecForRecording", name);
    // Any other value, also a missing one, falls back to I420. The codec must still be in the
    // receive list, or the call raises.
    if (name != "LSVX") name = "I420";
    const auto found = std::ranges::find(receive_codecs_.codecs, name, &media_codec::name);
    if (found == receive_codecs_.codecs.end()) error.raise("could not find recording codec format");
    return static_cast<const video_codec&>(**found).to_engine();
}

}  // namespace vokla
