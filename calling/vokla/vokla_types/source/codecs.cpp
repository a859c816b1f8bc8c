/*
 * Looks up payload numbers for codec names and carries codec lists between three forms: the
 * protocol's arrays, the shared codec objects of a codec_list, and the media engine's fixed-size
 * records. A list is filled from the protocol by assign, searched with the find functions, and
 * leaves again through to_plain or one of the to_engine functions. The finders hand out a shared
 * pointer to the list's own entry, so a change made through it shows in the list. They give null
 * when nothing fits.
 */
#include "vokla_types/codecs.h"

#include <algorithm>

#include "quib/text.h"

namespace vokla {
namespace {

constexpr std::int32_t video_clock_rate = 90000;
// Zero in a vocabulary entry means that the entry fits whatever rate is asked for. Asking for rate
// 0 is no wildcard: it finds only entries that name no rate.
constexpr std::int32_t any_rate = 0;

struct known_codec {
    std::string_view name;
    std::int32_t number;
    std::int32_t clock_rate = any_rate;
};

// One name may stand here several times with different rates. SPEEX at 16000 gives 100 and at 8000
// gives 97, while SPEEX at 44100 fits neither row and is unknown. PCMU names no rate and gives 0
// for any.
constexpr known_codec audio_vocabulary[] = {
    {"SPEEX", 100, 16000}, {"SPEEX", 97, 8000}, {"PCMU", 0},        {"PCMA", 8},      {"G729", 18},
    {"ILBC", 98},          {"ISAC", 103},       {"CN", 105, 16000}, {"CN", 13, 8000}, {"TELEPHONE-EVENT", 101},
    {"IPCMWB", 106},       {"EG711U", 102},     {"EG711A", 104},
};

constexpr known_codec video_vocabulary[] = {
    {"LSVX", 123}, {"LSVX-S", 122}, {"VP71", 127}, {"H263", 34}, {"H264", 126}, {"I420", 130}, {"H264-SVC", 128},
};

// The first fitting row wins, so a row without a rate would hide later rows of the same name.
// Names compare without regard to case.
std::int32_t look_up(std::span<const known_codec> vocabulary, std::string_view name, std::int32_t clock_rate) {
    for (const known_codec& known : vocabulary) {
        const bool rate_fits = known.clock_rate == any_rate || known.clock_rate == clock_rate;
        if (rate_fits && quib::equals_ignoring_case(known.name, name)) return known.number;
    }
    return payload::unknown;
}

using engine_name = char[medra_codec_name_size];

// A name that fills the whole field has no zero at its end; the search then stops at the end of
// the array and all characters are taken.
std::string read_name(const engine_name& field) { return {field, std::ranges::find(field, '\0')}; }

// Clearing the field first leaves no old bytes behind a short name. A name longer than the field
// is cut, and one that fills it gets no closing zero, which read_name accepts.
void write_name(engine_name& field, const std::string& name) {
    std::ranges::fill(field, '\0');
    name.copy(field, sizeof field);
}

template <class Predicate>
codec_ptr find_codec(const codec_list& list, Predicate matches) {
    const auto found = std::ranges::find_if(list.codecs, [&](const codec_ptr& codec) { return matches(*codec); });
    return found != list.codecs.end() ? *found : nullptr;
}

// Keeps the order of the list and drops what lies beyond medra_max_codecs, so the most wanted
// codecs must come first. The cast is to a reference and throws std::bad_cast when the list holds
// a codec of another kind.
template <class List, class Codec, class Convert>
List to_engine(const codec_list& list, Convert convert) {
    List engine{};
    for (const codec_ptr& codec : list.codecs) {
        if (engine.count == medra_max_codecs) break;
        engine.codecs[engine.count++] = convert(dynamic_cast<const Codec&>(*codec));
    }
    return engine;
}

}  // namespace

std::int32_t audio_payload_type(std::string_view name, std::int32_t clock_rate) {
    return look_up(audio_vocabulary, name, clock_rate);
}

std::int32_t video_payload_type(std::string_view name) { return look_up(video_vocabulary, name, any_rate); }

audio_codec::audio_codec(std::string encoding_name, std::int32_t number, std::int32_t rate)
    : rtp_codec(vokla_media_audio, number, {number, std::move(encoding_name)}), clock_rate(rate) {}

// The element brings no packet time of its own; assign passes in the one from the media
// description.
audio_codec::audio_codec(const rmp_audio_codec& element, std::int32_t packet_time)
    : rtp_codec(vokla_media_audio, 0, {element.payload_type, to_string(element.name)}),
      clock_rate(element.clock_rate),
      ptime(packet_time),
      channels(element.channels) {
    fmtp = to_string(element.format_params);
}

// The payload type is the caller's number, not one taken from the capability. The whole capability
// is kept beside the fields copied out of it.
audio_codec::audio_codec(const medra_audio_capability& engine_capability, std::int32_t packet_size, std::int32_t number)
    : rtp_codec(vokla_media_audio, number, {number, read_name(engine_capability.codec.name)}),
      clock_rate(engine_capability.codec.sample_rate),
      rtp_clock_rate(engine_capability.codec.rtp_clock_rate),
      ptime(packet_size),
      channels(engine_capability.codec.channels),
      capability(engine_capability) {}

video_codec::video_codec(std::string encoding_name, std::int32_t number)
    : rtp_codec(vokla_media_video, number, {number, std::move(encoding_name)}) {}

video_codec::video_codec(const rmp_video_codec& element)
    : rtp_codec(vokla_media_video, 0, {element.payload_type, to_string(element.name)}) {
    fmtp = to_string(element.format_params);
}

video_codec::video_codec(const medra_video_codec& record, std::int32_t number)
    : rtp_codec(vokla_media_video, number, {record.payload_type, read_name(record.name)}), format(record) {}

// Starts from the stored engine record so that fields this class does not change go back as they
// came. The payload type is narrowed to eight bits: 130 passes unchanged, 256 would become 0.
medra_video_codec video_codec::to_engine() const {
    medra_video_codec record = format;
    record.payload_type = static_cast<std::uint8_t>(payload_type());
    write_name(record.name, name());
    return record;
}

// The result is a reference, so the empty name must outlive the call; hence the static.
const std::string& custom_codec::name() const {
    static const std::string none;
    return none;
}

// Replaces the whole list. A media type without a branch here leaves it empty, and ptime matters
// for audio alone.
void codec_list::assign(rmp_media_type type, const rmp_array& elements, std::int32_t ptime) {
    media_type = type;
    codecs.clear();
    if (type == rmp_media_audio) {
        for (const auto& each : elements.view<rmp_audio_codec>())
            codecs.push_back(std::make_shared<audio_codec>(each, ptime));
    } else if (type == rmp_media_video) {
        for (const auto& each : elements.view<rmp_video_codec>()) codecs.push_back(std::make_shared<video_codec>(each));
    } else if (type == rmp_media_custom) {
        for (const auto& each : elements.view<rmp_custom_codec>())
            codecs.push_back(std::make_shared<custom_codec>(each));
    }
}

// Rebuilds the two member buffers on every call, so a later call on the same list overwrites the
// rows of an earlier one. The codec's class picks the buffer a row goes into, but media_type picks
// the buffer that is returned; the two have to agree for a codec to appear in the result.
rmp_array codec_list::to_plain() const {
    plain_audio_.clear();
    plain_other_.clear();
    for (const codec_ptr& codec : codecs) {
        const counted_string name = to_counted_string(codec->name());
        const counted_string fmtp = to_counted_string(codec->fmtp);
        if (const auto* audio = dynamic_cast<const audio_codec*>(codec.get())) {
            plain_audio_.push_back({codec->payload_type(), name, audio->clock_rate, audio->channels, fmtp});
        } else if (const auto* custom = dynamic_cast<const custom_codec*>(codec.get())) {
            // Custom codecs share the row type of video: their value takes the place of the clock
            // rate, and both texts stay empty.
            plain_other_.push_back({codec->payload_type(), {}, custom->value, {}});
        } else {
            plain_other_.push_back({codec->payload_type(), name, video_clock_rate, fmtp});
        }
    }
    return media_type == rmp_media_audio ? rmp_array::of<rmp_audio_codec>(plain_audio_)
                                         : rmp_array::of<rmp_video_codec>(plain_other_);
}

medra_audio_codec_list to_engine_audio_codecs(const codec_list& list) {
    return to_engine<medra_audio_codec_list, audio_codec>(list, [](const audio_codec& codec) {
        medra_audio_codec record{codec.payload_type(), {}, codec.clock_rate, codec.ptime, codec.channels,
                                 codec.rtp_clock_rate};
        write_name(record.name, codec.name());
        return record;
    });
}

medra_video_codec_list to_engine_video_codecs(const codec_list& list) {
    return to_engine<medra_video_codec_list, video_codec>(list,
                                                          [](const video_codec& codec) { return codec.to_engine(); });
}

codec_ptr find_codec_by_payload_type(const codec_list& list, std::int32_t number) {
    return find_codec(list, [&](const media_codec& codec) { return codec.payload_type() == number; });
}

codec_ptr find_codec_by_id(const codec_list& list, std::int32_t id) {
    return find_codec(list, [&](const media_codec& codec) { return codec.id == id; });
}

// Ignores the clock rate: with SPEEX at 16000 ahead of SPEEX at 8000 this gives the first. Use
// find_codec_by_name_and_rate to tell them apart.
codec_ptr find_codec_by_name(const codec_list& list, std::string_view name) {
    return find_codec(list, [&](const media_codec& codec) { return quib::equals_ignoring_case(codec.name(), name); });
}

codec_ptr find_codec_by_name_and_rate(const codec_list& list, std::string_view name, std::int32_t clock_rate) {
    return find_codec(list, [&](const media_codec& codec) {
        // For a codec that is not audio the cast gives null, so such an entry never matches.
        const auto* audio = dynamic_cast<const audio_codec*>(&codec);
        return audio && audio->clock_rate == clock_rate && quib::equals_ignoring_case(codec.name(), name);
    });
}

}  // namespace vokla
