// Codecs as the library holds them, and their conversions to and from the forms of signalling and of the engines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "medra/audio.h"
#include "medra/video_records.h"
#include "rmp/media_records.h"
#include "vokla/records.h"

namespace vokla {

/// The library's own payload numbers, where its rules name them.
namespace payload {
inline constexpr std::int32_t unknown = -1;
inline constexpr std::int32_t g723 = 4;
inline constexpr std::int32_t comfort_noise = 13;
inline constexpr std::int32_t g729 = 18;
/// Numbers up to this one are taken to mean the same codec everywhere; higher ones are matched by name.
inline constexpr std::int32_t last_fixed = 96;
inline constexpr std::int32_t speex = 97;
inline constexpr std::int32_t telephone_event = 101;
inline constexpr std::int32_t wide_comfort_noise = 105;
/// The field of an RTP header has seven bits.
inline constexpr std::int32_t highest = 127;
}  // namespace payload

/// Our number for a codec, whose name may be in any letter case; `payload::unknown` when we have none.
std::int32_t audio_payload_type(std::string_view name, std::int32_t clock_rate);
std::int32_t video_payload_type(std::string_view name);

class media_codec {
public:
    virtual ~media_codec() = default;

    virtual void set_payload_type(std::int32_t number) = 0;
    virtual std::int32_t payload_type() const = 0;
    virtual const std::string& name() const = 0;

    const vokla_media_kind kind;
    std::int32_t id;   ///< our own number, which stays when the payload type becomes the peer's; 0 in a peer's codec
    std::string fmtp;  ///< the format parameters

protected:
    media_codec(vokla_media_kind codec_kind, std::int32_t codec_id) : kind(codec_kind), id(codec_id) {}
};

struct codec_params {
    std::int32_t payload_type = 0;
    std::string encoding_name;
};

/// A codec that RTP carries.
class rtp_codec : public media_codec {
public:
    void set_payload_type(std::int32_t number) override { params_.payload_type = number; }
    std::int32_t payload_type() const override { return params_.payload_type; }
    const std::string& name() const override { return params_.encoding_name; }

protected:
    rtp_codec(vokla_media_kind codec_kind, std::int32_t codec_id, codec_params params)
        : media_codec(codec_kind, codec_id), params_(std::move(params)) {}

private:
    codec_params params_;
};

class audio_codec final : public rtp_codec {
public:
    audio_codec(std::string encoding_name, std::int32_t number, std::int32_t rate);
    audio_codec(const rmp_audio_codec& element, std::int32_t packet_time);
    audio_codec(const medra_audio_capability& engine_capability, std::int32_t packet_size, std::int32_t number);

    std::int32_t clock_rate = 0;
    std::int32_t rtp_clock_rate = 0;
    std::int32_t ptime = 0;  ///< in samples when the codec comes from the engine, in ms when it comes from a peer
    std::int32_t channels = 0;
    std::optional<medra_audio_capability> capability;
};

class video_codec final : public rtp_codec {
public:
    video_codec(std::string encoding_name, std::int32_t number);
    explicit video_codec(const rmp_video_codec& element);
    video_codec(const medra_video_codec& record, std::int32_t number);

    /// `format` with the present payload type and name.
    medra_video_codec to_engine() const;

    medra_video_codec format{};  ///< the size, the rate and the engine's own values
};

class custom_codec final : public media_codec {
public:
    custom_codec(std::int32_t number, std::int32_t codec_value)
        : media_codec(vokla_media_custom, number), value(codec_value) {}
    explicit custom_codec(const rmp_custom_codec& element) : custom_codec(element.payload_type, element.clock_rate) {}

    void set_payload_type(std::int32_t number) override { id = number; }
    std::int32_t payload_type() const override { return id; }
    /// Always empty.
    const std::string& name() const override;

    std::int32_t value;
};

using codec_ptr = std::shared_ptr<media_codec>;
using codec_vector = std::vector<codec_ptr>;

/// Codecs of one media type. Copies share the codecs.
class codec_list {
public:
    explicit codec_list(rmp_media_type type) : media_type(type) {}

    /// Replaces the type and the codecs. A type that has no codecs leaves the list empty.
    void assign(rmp_media_type type, const rmp_array& elements, std::int32_t ptime);
    /// Valid until the list changes, ends or is asked again.
    rmp_array to_plain() const;

    bool empty() const { return codecs.empty(); }

    rmp_media_type media_type;
    codec_vector codecs;

private:
    mutable std::vector<rmp_audio_codec> plain_audio_;
    mutable std::vector<rmp_video_codec> plain_other_;
};

/// As many codecs as the engine's list holds.
medra_audio_codec_list to_engine_audio_codecs(const codec_list& list);
medra_video_codec_list to_engine_video_codecs(const codec_list& list);

// Each gives the first match, or null. Names match in any letter case.
codec_ptr find_codec_by_payload_type(const codec_list& list, std::int32_t number);
codec_ptr find_codec_by_id(const codec_list& list, std::int32_t id);
codec_ptr find_codec_by_name(const codec_list& list, std::string_view name);
codec_ptr find_codec_by_name_and_rate(const codec_list& list, std::string_view name, std::int32_t clock_rate);

}  // namespace vokla
