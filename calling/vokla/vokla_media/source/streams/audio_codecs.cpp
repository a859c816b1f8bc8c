// Which codecs an audio stream receives and sends, in which order and in packets of which size.

#include <algorithm>

#include "quib/text.h"
#include "vokla_media/streams/audio_stream.h"

namespace vokla {
namespace {

/// Our payload numbers, best first. Codecs that are not here come after them.
constexpr std::int32_t codec_priority[] = {103, 18, 97, 98, 0, 8, 13, 105, 101};
constexpr std::int32_t speex_packet_size = 320;
constexpr std::int32_t dialup_telephone_ptime = 30;

std::span<const medra_audio_packet_size> packet_sizes(const medra_audio_capability& capability) {
    return std::span(capability.packet_sizes)
        .first(std::clamp(capability.packet_size_count, 0, capability.max_packet_sizes));
}

bool supports(const medra_audio_capability& capability, std::int32_t size) {
    return std::ranges::any_of(packet_sizes(capability), [size](const medra_audio_packet_size& entry) {
        return entry.is_range ? entry.value <= size && size <= entry.upper : entry.value == size;
    });
}

codec_ptr make_audio_codec(const medra_audio_capability& capability, std::int32_t max_ptime, std::int32_t id) {
    const auto duration_ms = [&](std::int32_t size) {
        return static_cast<std::int32_t>(size * 1000.0 / capability.codec.rtp_clock_rate);
    };
    std::int32_t size = capability.codec.packet_size;
    if (id == payload::speex && supports(capability, speex_packet_size)) size = speex_packet_size;
    if (max_ptime != 0 && duration_ms(size) > max_ptime) {
        size = capability.codec.packet_size;
        for (const medra_audio_packet_size& entry : packet_sizes(capability)) {
            if (!entry.is_range && duration_ms(entry.value) > 0 && duration_ms(entry.value) < max_ptime)
                size = entry.value;
        }
    }
    return std::make_shared<audio_codec>(capability, size, id);
}

bool has_fixed_number(const media_codec& codec) { return codec.payload_type() <= payload::last_fixed; }
bool is_comfort_noise(const media_codec& codec) {
    return codec.id == payload::comfort_noise || codec.id == payload::wide_comfort_noise;
}

/// The peer's codecs that an RTP header can name; the engine would refuse to send any other, and the call go silent.
codec_list sendable(const codec_list& theirs) {
    codec_list usable(theirs.media_type);
    for (const codec_ptr& codec : theirs.codecs) {
        if (codec->payload_type() >= 0 && codec->payload_type() <= payload::highest) {
            usable.codecs.push_back(codec);
        } else {
            logger("vokla::audio_stream::configure_send_codecs")
                .error("refusing the peer's %s: %d is no RTP payload type", codec->name().c_str(),
                       codec->payload_type());
        }
    }
    return usable;
}

codec_ptr find_partner(const audio_codec& ours, const codec_list& theirs) {
    if (has_fixed_number(ours)) return find_codec_by_payload_type(theirs, ours.payload_type());
    return find_codec_by_name_and_rate(theirs, ours.name(), ours.clock_rate);
}

/// Whether pauses can be left out when `voice` is sent to a peer that knows it as `partner`.
bool can_suppress_silence(const audio_codec& voice, const media_codec& partner, bool peer_takes_comfort_noise) {
    const std::uint8_t flags = voice.capability->flags;
    if (peer_takes_comfort_noise && (flags & medra_audio_comfort_noise) != 0) return true;
    if ((flags & medra_audio_own_vad) == 0) return false;
    if (voice.payload_type() == payload::g729) return fmtp_flag(partner.fmtp, "annexb", true);
    if (voice.payload_type() == payload::g723) return fmtp_flag(partner.fmtp, "annexa", true);
    return true;
}

void log_codecs(scribo::writer log, const char* title, const codec_list& list) {
    log.status("%s", title);
    for (const codec_ptr& entry : list.codecs) {
        const auto& codec = static_cast<const audio_codec&>(*entry);
        log.status("name=[%s], id=[%d], freq=[%d], ptime=[%d], channels=[%d]", codec.name().c_str(), codec.id,
                   codec.clock_rate, codec.ptime, codec.channels);
    }
}

}  // namespace

bool fmtp_flag(std::string_view parameters, std::string_view key, bool by_default) {
    std::string token;
    for (std::size_t at = 0; (at = quib::next_token(token, parameters, at, " :=")) != std::string_view::npos;) {
        if (to_lower_copy(token) != key) continue;
        quib::next_token(token, parameters, at, " \r\n\t");
        const std::string value = to_lower_copy(token);
        return value == "yes" || (value != "no" && by_default);
    }
    return by_default;
}

codec_vector audio_stream::build_codec_list(std::int32_t max_ptime) const {
    codec_vector candidates;
    if (!channel_) return candidates;
    log_codec_map(logger("vokla::audio_stream::get_codec_priority_map"));
    for (std::int32_t index = 0, count = medra_audio_count_codecs(channel_->handle()); index < count; ++index) {
        medra_audio_capability capability{};
        medra_audio_get_codec_capability(channel_->handle(), index, &capability);
        const medra_audio_codec& offered = capability.codec;
        const std::int32_t id = audio_payload_type(offered.name, offered.sample_rate);
        if (id != payload::unknown &&
            settings().is_audio_codec_enabled(offered.name, offered.payload_type, offered.sample_rate)) {
            candidates.push_back(make_audio_codec(capability, max_ptime, id));
        }
    }
    // What the peer knows comes first, and within each group our own preference decides.
    std::ranges::stable_sort(candidates, {}, [&theirs = remote_info_.codecs](const codec_ptr& codec) {
        const codec_ptr known = has_fixed_number(*codec) ? find_codec_by_payload_type(theirs, codec->payload_type())
                                                         : find_codec_by_name(theirs, codec->name());
        return std::pair(known == nullptr, std::ranges::find(codec_priority, codec->id));
    });
    return candidates;
}

void audio_stream::configure_rcv_codecs() {
    const vokla::settings& chosen = settings();
    ptime_ = is_tcp_relay() ? chosen.audio_tcp_ptime : chosen.audio_udp_ptime;
    maxptime_ = is_tcp_relay() ? chosen.audio_tcp_maxptime : chosen.audio_udp_maxptime;
    if (ptime_ == 0 && chosen.connection_type == vokla_connection_dialup && create_info_.end_point_type == 0) {
        ptime_ = dialup_telephone_ptime;
    }
    if (maxptime_ != 0) ptime_ = std::min(ptime_, maxptime_);
    receive_codecs_.codecs = build_codec_list(maxptime_);
    log_codecs(logger("vokla::audio_stream::configure_rcv_codecs"), "List of rcv audio codecs:", receive_codecs_);
}

void audio_stream::configure_send_codecs(const media_connection_info& peer) {
    send_codecs_.codecs.clear();
    const audio_codec* preferred = nullptr;
    codec_ptr preferred_partner;
    bool comfort_noise = false;
    const codec_list theirs = sendable(peer.codecs);
    for (const codec_ptr& candidate : build_codec_list(peer.maxptime)) {
        auto& codec = static_cast<audio_codec&>(*candidate);
        const codec_ptr partner = find_partner(codec, theirs);
        if (!partner || (is_comfort_noise(codec) && !settings().rtp_enable_vad)) continue;
        codec.set_payload_type(partner->payload_type());
        send_codecs_.codecs.push_back(candidate);
        if (is_comfort_noise(codec)) {
            comfort_noise = true;
        } else if (preferred == nullptr && codec.id != payload::telephone_event) {
            preferred = &codec;
            preferred_partner = partner;
        }
    }

    if (preferred == nullptr) {
        send_codecs_.codecs.clear();  // Digits and comfort noise alone make no call.
    } else if (settings().rtp_enable_vad && !can_suppress_silence(*preferred, *preferred_partner, comfort_noise)) {
        const medra_audio_vad_info off{.keep_sending = true};
        medra_audio_set_vad_info(channel_->handle(), &off);
    }
    log_codecs(logger("vokla::audio_stream::configure_send_codecs"), "List of send audio codecs:", send_codecs_);
}

}  // namespace vokla
