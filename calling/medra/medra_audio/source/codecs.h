#pragma once

#include "medra/audio.h"
#include "medra_core/wire.h"

#include <chrono>
#include <memory>
#include <span>

namespace medra::audio_engine {

/// No packet may hold more sound than this.
inline constexpr std::chrono::milliseconds longest_packet{200};

class encoder {
public:
    virtual ~encoder() = default;

    /// The payload for one packet's samples, which may be overwritten. Valid until the next call.
    virtual bytes encode(std::span<std::int16_t> samples) = 0;
};

class decoder {
public:
    virtual ~decoder() = default;

    /// Decodes a payload whose `codec::duration` is the size of `out`.
    virtual void decode(bytes payload, std::span<std::int16_t> out) = 0;
    /// Makes up sound in place of a lost packet: at most a frame, and a length that a packet could have.
    virtual void conceal(std::span<std::int16_t> out) = 0;
};

enum class codec_role { voice, comfort_noise, telephone_event };

struct codec {
    const char* name;
    int payload_type;
    int rate;
    codec_role role;
    /// Packets hold a multiple of this.
    std::chrono::milliseconds granule;

    // Voice codecs only.
    std::unique_ptr<encoder> (*make_encoder)(int rate) = nullptr;
    std::unique_ptr<decoder> (*make_decoder)(int rate) = nullptr;
    /// The number of samples in a payload; 0 when it is malformed.
    std::size_t (*duration)(bytes payload, int rate) = nullptr;

    medra_audio_capability capability() const;
    /// The packet size to use when `wanted` is asked for: that size if it can be had, else the default.
    std::size_t packet_size(int wanted) const;
};

std::span<const codec> all_codecs();

/// Null for a codec that the engine lacks or a payload number that RTP cannot carry.
const codec* find_codec(const medra_audio_codec& record);

/// Calls `visit(record, codec)` for each entry of `list` that the engine can handle, in order.
template <class Visitor>
void for_each_known(const medra_audio_codec_list& list, Visitor&& visit) {
    for (int i = 0; i < std::min(list.count, medra_max_codecs); ++i) {
        if (const codec* known = find_codec(list.codecs[i])) visit(list.codecs[i], *known);
    }
}

}  // namespace medra::audio_engine
