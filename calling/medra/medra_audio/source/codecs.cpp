/*
 * Holds the table of codecs that the engine offers and the coders behind its voice entries. A
 * caller finds an entry by name and rate, settles the packet size, and makes an encoder or decoder
 * through the entry's function pointers. For a received payload, the duration function comes
 * first, since decode relies on an output span of exactly that size. G.711 is handled by spandsp
 * and Speex by its own library; comfort noise and telephone events have entries but no coder here.
 */
#include "codecs.h"

#include "frame.h"
#include "medra_core/codec_name.h"
#include "medra_core/rtp_session.h"

// spandsp's headers include nothing themselves and must come in this order.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
#include <spandsp/plc.h>
// clang-format on
#include <speex/speex.h>

#include <algorithm>
#include <iterator>

#include <new>
#include <string_view>
#include <utility>

namespace medra::audio_engine {
namespace {

using namespace std::chrono_literals;

constexpr auto default_packet_time = 20ms;
// Limits the packet sizes offered and accepted, and also fixes the size of the G.711 encoder's
// buffer.
constexpr auto longest_sent_packet = 60ms;
constexpr int narrow_band = 8000;
constexpr int wide_band = 16000;

// The C libraries report a failed allocation with null. Throwing here means that a coder never
// exists without its state.
template <class State>
State* allocated(State* state) {
    if (state == nullptr) throw std::bad_alloc();
    return state;
}

// G.711

using g711_state = std::unique_ptr<g711_state_t, int (*)(g711_state_t*)>;

// Each sample becomes one byte, so the buffer holds 8000 * 0.06 = 480 of them. A longer packet
// would not fit, and encode does not check; packet_size keeps to this limit.
template <int Law>
class g711_encoder final : public encoder {
public:
    bytes encode(std::span<std::int16_t> samples) override {
        g711_encode(state_.get(), payload_.data(), samples.data(), static_cast<int>(samples.size()));
        return {payload_.data(), samples.size()};
    }

private:
    g711_state state_{allocated(g711_init(nullptr, Law)), g711_free};
    std::array<std::uint8_t, samples_in(longest_sent_packet, narrow_band)> payload_{};
};

template <int Law>
class g711_decoder final : public decoder {
public:
    g711_decoder() { plc_init(&concealer_); }

    void decode(bytes payload, std::span<std::int16_t> out) override {
        g711_decode(state_.get(), out.data(), payload.data(), static_cast<int>(out.size()));
        // Good sound passes through the concealer too: it needs the recent past to fill a gap, and
        // it blends the first packet after a loss into what it made up.
        plc_rx(&concealer_, out.data(), static_cast<int>(out.size()));
    }

    // The oldest sample sits at buf_ptr. With a buf_ptr of 100, the rotation brings sample 100 to
    // the front and the exchange sets the index to 0 to match, so the ring stays consistent.
    void conceal(std::span<std::int16_t> out) override {
        // spandsp 0.0.6 straightens its ring of past samples with an overlapping memcpy, unless that has been done.
        std::rotate(std::begin(concealer_.history), concealer_.history + std::exchange(concealer_.buf_ptr, 0),
                    std::end(concealer_.history));
        plc_fillin(&concealer_, out.data(), static_cast<int>(out.size()));
    }

private:
    g711_state state_{allocated(g711_init(nullptr, Law)), g711_free};
    plc_state_t concealer_{};
};

// One byte is one sample, so 160 bytes are 160 samples, or 20 ms at 8000 Hz.
std::size_t g711_duration(bytes payload, int) { return payload.size(); }

// Speex (RFC 5574)

constexpr auto speex_frame_time = 20ms;
constexpr int speex_quality = 8;
/// Makes each frame lean less on the one before, so that the sound recovers sooner from a loss.
constexpr int speex_expected_loss_percent = 10;

using speex_state = std::unique_ptr<void, void (*)(void*)>;

// Any rate other than 16000 is taken as narrow band.
const SpeexMode* speex_mode(int rate) {
    return speex_lib_get_mode(rate == wide_band ? SPEEX_MODEID_WB : SPEEX_MODEID_NB);
}

// The result points into the payload and copies nothing, so the payload must outlive it.
SpeexBits bits_over(bytes payload) {
    SpeexBits bits;
    // The library asks for a writable buffer, but only reads this one.
    speex_bits_set_bit_buffer(&bits, const_cast<std::uint8_t*>(payload.data()), static_cast<int>(payload.size()));
    return bits;
}

class speex_voice_encoder final : public encoder {
public:
    explicit speex_voice_encoder(int rate)
        : state_(allocated(speex_encoder_init(speex_mode(rate))), speex_encoder_destroy),
          frame_size_(samples_in(speex_frame_time, rate)) {
        int quality = speex_quality;
        speex_encoder_ctl(state_.get(), SPEEX_SET_QUALITY, &quality);
        int loss = speex_expected_loss_percent;
        speex_encoder_ctl(state_.get(), SPEEX_SET_PLC_TUNING, &loss);
    }

    // Puts all frames of the packet into one bit stream, written straight into payload_. The
    // sample count must be a multiple of the frame size, 320 at 16000 Hz, or the last step would
    // read past the end; the 20 ms granule in the table ensures this.
    bytes encode(std::span<std::int16_t> samples) override {
        SpeexBits bits;
        speex_bits_init_buffer(&bits, payload_.data(), static_cast<int>(payload_.size()));
        for (std::size_t done = 0; done < samples.size(); done += frame_size_) {
            speex_encode_int(state_.get(), &samples[done], &bits);
        }
        // Fills up the last byte with a pattern that a receiver can tell from the start of another
        // frame.
        speex_bits_insert_terminator(&bits);
        return {payload_.data(), static_cast<std::size_t>(speex_bits_nbytes(&bits))};
    }

private:
    speex_state state_;
    std::size_t frame_size_;
    std::array<std::uint8_t, 512> payload_{};
};

class speex_voice_decoder final : public decoder {
public:
    explicit speex_voice_decoder(int rate)
        : state_(allocated(speex_decoder_init(speex_mode(rate))), speex_decoder_destroy),
          frame_size_(samples_in(speex_frame_time, rate)) {}

    void decode(bytes payload, std::span<std::int16_t> out) override {
        SpeexBits bits = bits_over(payload);
        for (std::size_t done = 0; done < out.size(); done += frame_size_) {
            // Only the frame that failed is made up; the loop still tries the ones after it.
            if (speex_decode_int(state_.get(), &bits, &out[done]) != 0) conceal(out.subspan(done, frame_size_));
        }
    }

    // Null in place of the bits tells Speex that a frame was lost. It writes a whole 20 ms frame
    // whatever the span's size, so `out` must have room for one.
    void conceal(std::span<std::int16_t> out) override { speex_decode_int(state_.get(), nullptr, out.data()); }

private:
    speex_state state_;
    std::size_t frame_size_;
};

/// A payload does not say how many frames it holds, so this walks them: each is a narrow-band layer, followed by
/// wide-band layers, and each layer starts with a band bit and the number of the mode that fixes its size.
std::size_t speex_duration(bytes payload, int rate) {
    constexpr int narrow_mode_bits = 4;
    constexpr int wide_mode_bits = 3;
    constexpr int terminator = 15;

    std::size_t frames = 0;
    SpeexBits bits = bits_over(payload);
    while (speex_bits_remaining(&bits) > 0) {
        const bool wide = speex_bits_unpack_unsigned(&bits, 1) != 0;
        const int mode_bits = wide ? wide_mode_bits : narrow_mode_bits;
        if (speex_bits_remaining(&bits) < mode_bits) break;  // Padding.
        int size = static_cast<int>(speex_bits_unpack_unsigned(&bits, mode_bits));
        if (!wide && size == terminator) break;
        // `size` goes in as the mode number and comes back as the layer's length in bits,
        // including the band bit and mode number already read. For a narrow layer of 300 bits, 300
        // - 1 - 4 = 295 are left to skip.
        speex_mode_query(speex_mode(wide ? wide_band : narrow_band), SPEEX_SUBMODE_BITS_PER_FRAME, &size);
        const int body = size - 1 - mode_bits;
        // Malformed: a mode without a valid size, a layer that runs past the end, or a wide-band
        // layer with no narrow-band one before it.
        if (body < 0 || body > speex_bits_remaining(&bits) || (wide && frames == 0)) return 0;
        speex_bits_advance(&bits, body);
        // A wide-band layer refines the frame already counted and adds no time. One narrow and one
        // wide layer at 16000 Hz thus give 320 samples, not 640.
        if (!wide) ++frames;
    }
    return frames * samples_in(speex_frame_time, rate);
}

template <class Interface, class Coder>
std::unique_ptr<Interface> make([[maybe_unused]] int rate) {
    if constexpr (std::is_constructible_v<Coder, int>) {
        return std::make_unique<Coder>(rate);
    } else {
        return std::make_unique<Coder>();
    }
}

template <int Law>
constexpr codec g711(const char* name, int payload_type) {
    return {name,
            payload_type,
            narrow_band,
            codec_role::voice,
            10ms,
            make<encoder, g711_encoder<Law>>,
            make<decoder, g711_decoder<Law>>,
            g711_duration};
}

constexpr codec speex(int payload_type, int rate) {
    return {"speex",
            payload_type,
            rate,
            codec_role::voice,
            speex_frame_time,
            make<encoder, speex_voice_encoder>,
            make<decoder, speex_voice_decoder>,
            speex_duration};
}

// Name and rate together identify an entry, as "speex" and "CN" appear at two rates each. The
// order is the one in which callers see the codecs by index.
constexpr codec codecs[] = {
    speex(100, wide_band),
    speex(97, narrow_band),
    g711<G711_ULAW>("PCMU", 0),
    g711<G711_ALAW>("PCMA", 8),
    {"CN", 13, narrow_band, codec_role::comfort_noise, frame_time},
    {"CN", 105, wide_band, codec_role::comfort_noise, frame_time},
    {"telephone-event", 101, narrow_band, codec_role::telephone_event, frame_time},
};

}  // namespace

medra_audio_capability codec::capability() const {
    medra_audio_capability result{};
    // PCMU, with its 10 ms granule, gets six sizes from 80 to 480 samples; wide-band Speex gets
    // 320, 640 and 960.
    for (auto time = granule; time <= longest_sent_packet; time += granule) {
        result.packet_sizes[result.packet_size_count++] = {false, static_cast<int>(samples_in(time, rate)), 0};
    }
    result.codec = {payload_type, {}, rate, static_cast<int>(samples_in(default_packet_time, rate)), 1, rate};
    // This copy adds no terminator; the name field was zeroed just before, so a name shorter than
    // the field still ends in one.
    std::string_view(name).copy(result.codec.name, sizeof result.codec.name);
    result.flags = role == codec_role::voice ? medra_audio_comfort_noise : 0;
    return result;
}

std::size_t codec::packet_size(int wanted) const {
    const auto size = static_cast<std::size_t>(wanted);
    const bool possible =
        wanted > 0 && size % samples_in(granule, rate) == 0 && size <= samples_in(longest_sent_packet, rate);
    return possible ? size : samples_in(default_packet_time, rate);
}

std::span<const codec> all_codecs() { return codecs; }

// The record's payload number is only checked for range, not compared with the table's, so a call
// may use another number for the same codec. The pointer returned refers to the constant table and
// stays valid.
const codec* find_codec(const medra_audio_codec& record) {
    if (record.payload_type < 0 || record.payload_type > highest_payload_type) return nullptr;
    for (const codec& each : codecs) {
        if (is_named(record.name, each.name) && record.sample_rate == each.rate) return &each;
    }
    return nullptr;
}

}  // namespace medra::audio_engine
