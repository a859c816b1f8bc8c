/*
 * Carries out the work of a channel's pins for each frame, with the sound passing between them in
 * `channel_state`. While collecting, RTP packets are decoded into `received`, and the microphone
 * and playing files are added to the mixes. While delivering, `received` goes into `to_play` and
 * the sender is handed what is to be sent. Listeners are notified in the middle of this work and
 * may call back in to stop the pin, so started() is asked again where a callback may have run.
 */
#include "pins.h"

#include <bit>
#include <cstdlib>
#include <utility>

namespace medra::audio_engine {
namespace {

constexpr float largest_scale = 10.0F;
constexpr std::size_t rtp_inbox_size = 64;
constexpr std::size_t rtcp_inbox_size = 8;
constexpr std::size_t digit_payload_size = 4;
// Events 0 to 9 are the digits, followed by *, #, and A to D.
constexpr std::uint8_t highest_digit = 15;

/// 0 up to -54 dB of full scale, then one step for each 6 dB.
int level_of(int peak) {
    // A peak of 63 has 6 bits and gives level 0, 64 gives 1, and 32767 with its 15 bits gives 9,
    // the highest that measure_peak() lets through.
    constexpr int bits_of_silence = 6;
    return std::max(static_cast<int>(std::bit_width(static_cast<unsigned>(peak))) - bits_of_silence, 0);
}

}  // namespace

bool pin::set_volume(int volume) {
    if (volume < 0 || volume > full_volume) return false;
    volume_ = volume;
    return true;
}

bool pin::set_scale(float scale) {
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(scale >= 0 && scale <= largest_scale)) return false;
    scale_ = scale;
    return true;
}

void pin::apply_gain(std::span<std::int16_t> sound) const {
    // At volume 255 and scale 1 this is exactly 1, and the sound is left untouched. Volume 51 with
    // scale 2 gives 0.4, turning a sample of 10000 into 4000. Even at scale 10 a product stays
    // within 327680, which fits the 32-bit integer before it is clipped.
    const float gain = muted_ ? 0 : scale_ * static_cast<float>(volume_) / full_volume;
    if (gain == 1.0F) return;
    for (std::int16_t& sample : sound) sample = saturate(static_cast<std::int32_t>(static_cast<float>(sample) * gain));
}

// Input pins

rtp_input_pin::rtp_input_pin(std::chrono::seconds timeout) : input_pin(rtp_inbox_size), timeout_(timeout) {}

void rtp_input_pin::set_codecs(const medra_audio_codec_list& list) {
    // The new list replaces the old one: a payload type missing from it has no codec, and accept()
    // drops its packets.
    codecs_.fill(nullptr);
    for_each_known(list, [this](const medra_audio_codec& record, const codec& known) {
        codecs_[static_cast<std::size_t>(record.payload_type)] = &known;
    });
}

void rtp_input_pin::collect(channel_state& channel) {
    unheard_for_ += frame_time;
    for (const inbox::packet& arrived : take_packets()) {
        // Asked for each packet, because a callback from the one before may have stopped the pin.
        if (started()) accept(channel, arrived);
    }
    if (receiver_) receiver_->play(channel.received);
    // The equality makes this fire once per silence. The timeout is in whole seconds, a multiple
    // of the 20 ms frame, so the count meets it exactly: 5 s on the 250th frame without an
    // accepted packet. A timeout of 0 turns the report off.
    if (timeout_.count() > 0 && unheard_for_ == timeout_ && started()) {
        silence_reported_ = true;
        report_error(channel.listeners, medra_error_receive_timeout);
    }
}

void rtp_input_pin::accept(channel_state& channel, const inbox::packet& arrived) {
    const auto packet = parse_rtp(arrived.data());
    const codec* known = packet ? codecs_[packet->payload_type] : nullptr;
    // A packet of unknown type, or voice without a duration, is dropped before it reaches the
    // session, so it neither changes the peer nor ends a silence.
    if (known == nullptr) return;
    const bool is_voice = known->role == codec_role::voice;
    const std::size_t duration = is_voice ? known->duration(packet->payload, known->rate) : 0;
    if (is_voice && duration == 0) return;

    // Comfort noise and digits run on the clock of the voice that they interrupt.
    const int rate = !is_voice && receiver_ ? receiver_->voice().rate : known->rate;
    const auto origin = channel.session.on_packet(*packet, arrived.arrival(), rate);
    if (origin == rtp_session::origin::stranger) return;
    // A new peer's timestamps have no relation to the old ones. Kept state would misplace its
    // voice and could make its first digit look late.
    if (origin == rtp_session::origin::new_peer) {
        receiver_.reset();
        last_digit_timestamp_.reset();
    }
    unheard_for_ = {};
    if (std::exchange(silence_reported_, false))
        channel.listeners.notify(medra_audio_receiving_again, medra_event{0, id()});

    if (is_voice) {
        accept_voice(channel, *packet, *known, duration);
    } else if (known->role == codec_role::telephone_event) {
        accept_digit(channel, *packet);
    } else if (receiver_) {
        // Comfort noise that arrives before any voice has no receiver to play it and is dropped.
        receiver_->put_comfort_noise(*packet);
    }
}

void rtp_input_pin::accept_voice(channel_state& channel, const rtp_packet& packet, const codec& voice,
                                 std::size_t duration) {
    // Codecs are compared by address. A change of codec discards the receiver along with the sound
    // it still holds.
    if (!receiver_ || &receiver_->voice() != &voice) receiver_.emplace(voice);
    receiver_->put_voice(packet, duration);
    if (std::exchange(channel.received_codec, &voice) != &voice) {
        channel.listeners.notify(medra_audio_codec_changed, medra_event{packet.payload_type, id()});
    }
}

void rtp_input_pin::accept_digit(channel_state& channel, const rtp_packet& packet) {
    // The size is tested first, so front() is not called on an empty payload.
    if (packet.payload.size() < digit_payload_size || packet.payload.front() > highest_digit) return;
    // All packets of one digit carry the time of its start, and a late one may trail the next digit.
    if (last_digit_timestamp_ && static_cast<std::int32_t>(packet.timestamp - *last_digit_timestamp_) <= 0) return;
    // The digit is reported at its first packet; repeats then differ by 0 and are skipped above.
    // The signed difference also survives wrapping: 0x00000100 after 0xFFFFFF00 counts as 512
    // later.
    last_digit_timestamp_ = packet.timestamp;
    channel.listeners.notify(medra_audio_dtmf, medra_audio_dtmf_event{{0, id()}, packet.payload.front()});
}

rtcp_input_pin::rtcp_input_pin() : input_pin(rtcp_inbox_size) {}

void rtcp_input_pin::collect(channel_state& channel) {
    for (const inbox::packet& arrived : take_packets()) {
        // The session takes in the remaining reports even if a callback has stopped the pin; just
        // the notification is held back.
        const auto report = channel.session.on_report(arrived.data(), arrived.arrival());
        if (report && started()) {
            channel.listeners.notify(medra_audio_remote_report, medra_audio_report_event{{0, id()}, *report});
        }
    }
}

// Output pin

bool transport_output_pin::set_codecs(channel_state& channel, const medra_audio_codec_list& list) {
    const auto format = send_format::choose(list);
    // On failure the previous sender and `sent_codec` stay in use.
    if (!format) return false;
    sender_ = std::make_shared<sender>(*format, channel.session, [this](bytes packet) { emit_rtp(packet); });
    channel.sent_codec = format->voice;
    return true;
}

void transport_output_pin::deliver(channel_state& channel) {
    // The copy keeps the sender alive should the packet callback change the codecs.
    if (const auto current = sender_)
        current->send(channel.tick, channel.to_send, channel.to_send_narrow, channel.vad, channel.digits);
    // A due report goes out even when no codecs have been set and there is no sender.
    if (channel.report_due) emit_report(channel.session);
}

// Device pins

device_pin::device_pin(const medra_audio_device_pin_info& info, medra_audio_level_source source)
    : source_(source), level_timer_(std::chrono::milliseconds(info.level_interval_ms)) {}

void device_pin::measure_peak(const channel_state& channel, int peak, int& loudest) {
    // The cap matters for a sample of -32768, whose magnitude is 32768. The peak is held between
    // level events: frames peaking at 100, 900 and 300 are reported as 900, level 4.
    peak_ = std::min<int>(std::max(peak_, peak), INT16_MAX);
    loudest = std::max(loudest, peak_);
    if (!level_timer_.due_after(frame_time)) return;
    const int reported = std::exchange(peak_, 0);
    channel.listeners.notify(medra_audio_level, medra_audio_level_event{{source_, id()}, level_of(reported), reported});
}

void device_pin::watch(const channel_state& channel, bool working, medra_error error) {
    // The flag is exchanged last, so a failure seen while the pin is stopped does not use up the
    // single report.
    if (working || !started() || std::exchange(failure_reported_, true)) return;
    channel.listeners.notify(medra_code_channel_error, medra_event{error, 0});
}

void capture_pin::collect(channel_state& channel) {
    if (!channel.input) return;
    frame sound = channel.input->sound(channel.tick);
    // Read before send(), whose level event may run a callback that changes the channel's devices.
    const bool working = channel.input->working();
    const int rate = voice_processor::rate_for(channel.echo, channel.noise, channel.sent_codec);
    if (!channel.processor || channel.processor->rate() != rate)
        channel.processor.emplace(channel.echo, channel.noise, rate);
    channel.processor->process(sound, channel.output ? channel.output->last_played() : frame{});
    // The microphone goes into one of the two mixes, not both, or the sender would add it twice.
    if (narrow_frame* const narrow = channel.processor->narrow_sound()) {
        send(channel, *narrow, channel.to_send_narrow);
    } else {
        send(channel, sound, channel.to_send);
    }
    watch(channel, working, medra_error_microphone);
}

// The gain comes before the measurement, so the level is that of the sound sent and a muted
// microphone shows 0. A rendering pin measures first and shows what was received, whatever its
// volume.
template <class Mix>
void capture_pin::send(channel_state& channel, typename Mix::sound& sound, Mix& to_send) {
    apply_gain(sound);
    to_send.add(sound);
    measure(channel, sound, channel.loudest_captured);
}

void rendering_pin::deliver(channel_state& channel) {
    if (!channel.output) return;
    const bool working = channel.output->working();
    // A copy, so that this pin's gain does not alter `received`.
    frame sound = channel.received;
    measure(channel, sound, channel.loudest_rendered);
    apply_gain(sound);
    channel.to_play.add(sound);
    watch(channel, working, medra_error_speaker);
}

// Play pin

play_pin::play_pin(const medra_audio_play_pin_info& info)
    : info_(info), position_timer_(std::chrono::milliseconds(info.position_interval_ms)) {
    // Clamped because set_scale() would refuse a value out of range and leave the scale at 1; a
    // volume of 15 plays at 10.
    set_scale(std::clamp(info.volume, 0.0F, largest_scale));
}

bool play_pin::on_start() {
    // Makes the next collect() open a new decoder, so a restarted pin plays from the beginning.
    opened_ = false;
    position_ = {};
    return true;
}

void play_pin::collect(channel_state& channel) {
    // An exception while opening counts as failure and ends the play as a bad file.
    if (!opened_ && !guarded([&] { return open(channel); })) return end(channel, true);

    frame sound;
    // A short count marks the end, and the partial frame is still mixed in. A file that ends
    // exactly on a frame finishes one silent frame later.
    const bool finished = decoder_->read(sound) < sound.size();
    apply_gain(sound);
    (info_.stream ? channel.to_send : channel.to_play).add(sound);
    if (finished) return end(channel, decoder_->failed());

    position_ += frame_time;
    if (position_timer_.due_after(frame_time) && started()) {
        const auto position = static_cast<int>(position_.count());
        const auto duration = static_cast<int>(decoder_->duration().count());
        channel.listeners.notify(medra_audio_play_position, medra_audio_position_event{{0, id()}, position, duration});
    }
}

bool play_pin::open(channel_state& channel) {
    // The decoder keeps references to this pin and the channel, so both must outlive it. The
    // listener answers in `delivered`: 0 ends the file, and a negative count or one above `size`
    // is an error.
    decoder_.emplace(info_, [this, &channel](char* buffer, int size) {
        medra_audio_data_event request{{0, id()}, size, buffer};
        if (started()) channel.listeners.notify(medra_audio_play_data, request);
        return request.delivered;
    });
    opened_ = decoder_->open();
    if (!opened_) return false;
    if (started()) channel.listeners.notify(medra_audio_play_started, medra_event{0, id()});
    return true;
}

void play_pin::end(const channel_state& channel, bool failed) {
    if (!started()) return;
    // Stopping comes before the notification, so that a listener may start the pin again from its
    // callback without having that undone.
    stop();
    if (failed) {
        report_error(channel.listeners, medra_error_bad_file);
    } else {
        channel.listeners.notify(medra_audio_play_finished, medra_event{0, id()});
    }
}

}  // namespace medra::audio_engine
