/*
 * Joins an engine channel, with its transport pins and device pins, to the network services that
 * the base class owns. Packets from the network pass through a guard into the input pins, and the
 * engine's own packets leave through send_packet by way of the output pin. The constructor makes
 * the services and the channel; start_media adds the pins, and stop_media drops pins, channel and
 * devices, so a later start builds them again. pause_media does the same but sets a running
 * microphone aside for the next start. Engine events are posted to the owner's queue.
 */
#include "vokla_media/streams/audio_stream.h"

#include <stdexcept>

namespace vokla {
namespace {

namespace event = fsm::event;

constexpr std::int32_t slowest_full_echo_mhz = 700;
constexpr std::int32_t unknown_tone = -1;

// A channel is built with one device for each direction, so later entries of the list are not used
// here. An empty list, as when the direction is off or no device could be opened, gives the
// engine's default device.
medra_device_selector first_of(const std::vector<std::shared_ptr<engines::audio::device>>& devices) {
    if (devices.empty()) return {medra_default_device};
    return {medra_given_device, devices.front()->handle()};
}

// While the media are stopped a peer may go on sending, such as music on hold: the first packet that finds the pin
// locked is logged, and the count of them when the pin opens again or the stream ends.
void feed(pin_guard& guard, media_stream::packet received, const char* function, const char* pin) {
    // The record only points at the packet's bytes, so it must not be kept beyond this call.
    const medra_packet record{received.data(), static_cast<std::int32_t>(received.size())};
    // The order of the operands matters: count_refusal runs only after the guard has turned the
    // packet away, so packets that were delivered are not counted.
    if (!guard.feed([&](medra_handle input) { medra_audio_recieved_transport_data(input, &record, 0); }) &&
        guard.count_refusal())
        logger(function).status("%s pin is locked", pin);
}

void report_refusals(pin_guard& guard, scribo::writer log, const char* pin) {
    if (const std::uint32_t refused = guard.take_refusals())
        log.status("%u packets came while the %s pin was locked", refused, pin);
}

void start_device_pin(engines::audio::device_pin& pin, bool muted) {
    if (muted) pin.mute();  // Before the start, or a frame of sound could slip out.
    pin.start();
}

}  // namespace

audio_stream::audio_stream(quib::sf::event_queue& owner, media_stream_create_info info, std::int32_t own_thread,
                           bool conference)
    : media_stream(owner, std::move(info), own_thread), conference_(conference) {
    const scribo::scope log(logger("vokla::audio_stream::audio_stream"));
    try {
        create_rtp_service(create_info_.caller);
        create_audio_channel();
    } catch (const std::exception&) {
        // The destructor does not run for an object whose constructor threw. The services have
        // callbacks that hold this, so they are stopped here, before the members that those
        // callbacks use are gone.
        destroy_rm_network();
        throw;
    }
}

audio_stream::~audio_stream() {
    destroy();
    logger("vokla::audio_stream::~audio_stream").status("done");
}

// The pins go before the services that feed them. The refusals are reported last, because packets
// can still arrive, and be counted, until the services are gone.
void audio_stream::destroy() {
    const scribo::scope log(logger("vokla::audio_stream::destroy"));
    stop_media();
    destroy_rm_network();
    report_refusals(rtp_guard_, log, "rtp_in");
    report_refusals(rtcp_guard_, log, "rtcp_in");
}

// One device that cannot be opened does not stop the others, so the result may be shorter than the
// entries, or empty. For an empty list create_device_pins makes no pin.
audio_stream::device_list audio_stream::create_devices(const device_vector& entries, bool capture) {
    device_list opened;
    for (const device_info& entry : entries) {
        try {
            opened.push_back(create_devar_audio_device(entry, capture));
        } catch (const std::exception&) {
            // The owner hears of a render device that fails; a capture device that fails is just
            // left out of the list.
            if (!capture) post_media_error(event::media_error::device_failed);
        }
    }
    return opened;
}

// Does nothing while a channel exists, so the constructor, start_media and prepare_local_playback
// can all call it. After stop_media it opens the devices anew as well, since they were cleared
// with the channel.
void audio_stream::create_audio_channel() {
    if (channel_) return;
    constexpr auto log = logger("vokla::audio_stream::create_audio_channel");
    render_devices_ = devices().receives() ? create_devices(devices().render_devices, false) : device_list();
    capture_devices_ = devices().sends() ? create_devices(devices().capture_devices, true) : device_list();

    // A channel handed in with the devices is wrapped instead of creating one. What owned() then
    // answers decides both the start below and the matching stop in drop_channel.
    if (const medra_handle given = devices().engine_data()) {
        channel_ = std::make_unique<engines::audio::channel>(given);
    } else {
        channel_ = std::make_unique<engines::audio::channel>(engines::audio::channel_params{
            first_of(render_devices_), first_of(capture_devices_), create_info_.statistics_handle});
    }
    // The listener holds this and is tied to the channel's handle, so drop_channel and pause_media
    // reset it before they let the channel go.
    channel_listener_.emplace(engines::audio::engine, channel_->handle(),
                              [this](int code, medra_event* record) { on_engine_event(code, *record); });
    if (channel_->owned()) {
        medra_audio_start(channel_->handle());
        log.status("audio_stream::audio_stream() MEDRA audio started");
    }
    configure_rcv_codecs();
    // The result is not needed: an empty list has posted its error by now, and start_media will
    // make no input pins for it.
    check_receive_codecs(log);
    apply_engine_settings();
}

void audio_stream::apply_engine_settings() {
    const vokla::settings& chosen = settings();
    const std::int32_t speed = get_cpu_speed_mhz();
    // A speed of 0 or less counts as not known and so not as slow. 700 is still slow, 701 is not.
    const bool slow_machine = speed > 0 && speed <= slowest_full_echo_mhz;
    const medra_audio_vad_info vad{chosen.rtp_enable_vad, chosen.rtp_vad_mode, chosen.vad_option};
    const medra_audio_noise_suppression_info noise{chosen.rtp_noise_suppression, chosen.rtp_noise_suppression_level};
    // A slow machine has the same effect as the echo_option setting: either one sets the second
    // field.
    const medra_audio_echo_info echo{chosen.rtp_echo_cancellation, chosen.echo_option || slow_machine};
    medra_audio_set_vad_info(channel_->handle(), &vad);
    medra_audio_set_noise_suppression_info(channel_->handle(), &noise);
    medra_audio_set_echo_info(channel_->handle(), &echo);
}

void audio_stream::start_local_discovery(const connection_info_ptr& remote, std::int32_t timeout_ms) {
    // Send codecs are chosen here only when a remote description is given, none were chosen before
    // and the mode would let us send. The mode is computed from the new remote because mode_
    // changes only in connect. With no common codec this raises before discovery begins.
    if (remote && send_codecs_.empty() && sends(compute_mode(remote.get()))) {
        constexpr auto log = logger("vokla::audio_stream::start_local_discovery");
        configure_send_codecs(*remote);
        if (!check_send_codecs(log)) quib::error_site(log).raise("unable to find send audio codec");
    }
    media_stream::start_local_discovery(remote, timeout_ms);
    configure_rcv_codecs();
}

media_connection_info audio_stream::get_local_connection_info() const {
    media_connection_info local = media_stream::get_local_connection_info();
    // Adds the range of telephone events we accept, if such a codec is in the receive list.
    // Payload type 101 gives "101 0-15", which covers the digits, star, hash and A to D.
    if (const codec_ptr events = find_codec_by_id(receive_codecs_, payload::telephone_event)) {
        local.attributes.add(std::to_string(events->payload_type()) + " 0-15", "fmtp");
    }
    return local;
}

// Transport pins come first, then device pins, then the conference, so sound has somewhere to go
// before the microphone starts. Any exception on the way undoes the partial start through
// stop_media and goes on to the caller.
void audio_stream::start_media() {
    const scribo::scope log(logger("vokla::audio_stream::start_media"));
    try {
        media_stream::start_media();
        create_audio_channel();
        if (sends(mode())) {
            configure_send_codecs(remote_info_);
            // An empty list posts an error but does not end the start: no output pin is made and
            // the stream can still receive.
            check_send_codecs(log);
        }
        set_network_media_started(true);
        if (receives(mode()) && !receive_codecs_.empty()) create_input_pins();
        if (sends(mode()) && !send_codecs_.empty()) create_output_pin();
        create_device_pins();
        // Where both pins are on one channel, that channel's sound must not carry the microphone twice.
        if (held_capture_) held_capture_->pin->mute();
        if (capture_pin_ && sends(mode())) start_device_pin(*capture_pin_, capture_muted);
        held_capture_.reset();  // The new pin holds the microphone now, unless the change has chosen another.
        if (render_pin_ && receives(mode())) start_device_pin(*render_pin_, render_muted);
        set_conference_membership(true);
    } catch (const std::exception&) {
        // Every step of stop_media copes with parts that were never made, so it can follow a
        // failure at any point above. It also lets go of a held microphone.
        stop_media();
        throw;
    }
}

// Both guards stay closed while the pins are replaced and open only after the pins have started.
// If a step throws, no packet can reach a half-built pin.
void audio_stream::create_input_pins() {
    constexpr auto log = logger("vokla::audio_stream::start_media");
    rtcp_guard_.close(log, "RTCP");
    rtp_guard_.close(log, "RTP");

    // The division drops the remainder: 2999 gives 2, and a setting below 1000 gives 0.
    rtp_input_pin_.emplace(*channel_, settings().audio_receive_timeout / 1000);
    if (has_rtcp_service()) rtcp_input_pin_.emplace(*channel_).start();
    // The codecs are set before the pin starts, so it never runs without knowing the payload
    // types.
    const medra_audio_codec_list codecs = to_engine_audio_codecs(receive_codecs_);
    if (!medra_audio_update_recv_codec(channel_->handle(), rtp_input_pin_->handle(), &codecs))
        throw std::runtime_error("in_transport_stream: unable to set the codecs");
    rtp_input_pin_->start();

    // Reported before the guards open, so the count covers the time in which they were closed.
    report_refusals(rtp_guard_, log, "rtp_in");
    report_refusals(rtcp_guard_, log, "rtcp_in");
    rtp_guard_.open(rtp_input_pin_->handle());
    if (rtcp_input_pin_) rtcp_guard_.open(rtcp_input_pin_->handle());
}

// The pin's callback is bound to this and reaches the network services, so the pin must be gone
// before they are. destroy keeps that order by calling stop_media first.
void audio_stream::create_output_pin() {
    output_pin_.emplace(*channel_, has_rtcp_service(), std::bind_front(&audio_stream::send_packet, this));
    const medra_audio_codec_list codecs = to_engine_audio_codecs(send_codecs_);
    if (!medra_audio_update_send_codec(channel_->handle(), output_pin_->handle(), &codecs))
        throw std::runtime_error("out_transport_stream: unable to set the codecs");
    output_pin_->start();
}

// Old pins are dropped before new ones are made on the channel. The pins are only created here;
// starting them is left to the caller, which lets prepare_local_playback start the speaker and
// leave the microphone off.
void audio_stream::create_device_pins() {
    capture_pin_.reset();
    render_pin_.reset();
    if (!capture_devices_.empty()) {
        capture_pin_ = std::make_unique<engines::audio::capture>(*channel_, settings().audio_level_freq);
        unmute_capture();
    }
    if (!render_devices_.empty()) render_pin_.emplace(*channel_, settings().audio_level_freq);
}

// Clears a mute set on the device itself, which is separate from capture_muted, the mute of our
// pin. A failure is only logged, since the call can go on without it.
void audio_stream::unmute_capture() {
    constexpr auto log = logger("vokla::audio_stream::unmute_capture");
    log.status("enter");
    if (capture_devices_.empty() || settings().disable_audio_mixer_setup) return;
    // The first device is the one that first_of chose for the channel.
    void* const microphone = capture_devices_.front()->handle();
    bool muted = false;
    // If the state cannot be read, the device is left as it is.
    if (!devar_audio_device_is_muted(microphone, &muted)) return log.error("devar_audio_device_is_muted failed");
    if (!muted) return;
    log.status("unmute the device");
    if (!devar_audio_device_mute(microphone, false)) log.error("devar_audio_device_mute failed");
}

void audio_stream::set_conference_membership(bool member) {
    const medra_audio_conference_info membership{member, member, member};
    // The engine is asked only for a conference stream that has a channel. A successful call
    // returns here too, so what follows is reached only on failure.
    if (!conference_ || !channel_ || medra_audio_add_to_conference(channel_->handle(), &membership)) return;
    if (member) {
        logger("vokla::audio_stream::start_conf_properties")
            .error("*** start_conf_properties() add_to_conference Error");
    } else {
        logger("vokla::audio_stream::stop_conf_properties").error("*** stop_conf_properties() add_to_conference Error");
    }
}

// Can be called at any time, also twice or after a partial start. Membership is withdrawn while
// there is still a channel to name, players and pins go before the channel they were built on, and
// the devices go last because the channel was created with their handles.
void audio_stream::stop_media() {
    const scribo::scope log(logger("vokla::audio_stream::stop_media"), "enter", "exit stop_media()");
    set_conference_membership(false);
    ringback_player_.reset();
    notification_player_.reset();
    output_pin_.reset();
    log.status("MEDRA transport output pin deleted");
    drop_input_pins(log);
    set_network_media_started(false);
    log.status("P2P is on hold");
    capture_pin_.reset();
    // pause_media has already moved its held microphone out of this member, so only a real stop
    // releases it here.
    held_capture_.reset();
    log.status("capture pin deleted");
    render_pin_.reset();
    log.status("render pin deleted");
    drop_channel(log);
    render_devices_.clear();
    capture_devices_.clear();
    media_stream::stop_media();
}

void audio_stream::pause_media() {
    // Taking the held microphone out first keeps stop_media from releasing it. If no capture pin
    // is running, as on a second pause in a row, this earlier one is put back at the end.
    std::optional<held_capture> kept = std::exchange(held_capture_, std::nullopt);
    if (channel_ && capture_pin_ && capture_pin_->started()) {
        channel_listener_.reset();  // The old channel only keeps the microphone open: it has nothing to report.
        // Moving the channel out leaves channel_ empty, so drop_channel returns at once and the
        // held channel is not stopped. start_media then builds a new channel beside it.
        kept = held_capture{std::move(capture_devices_), std::move(channel_), std::move(capture_pin_)};
    }
    stop_media();
    held_capture_ = std::move(kept);
}

// Each guard is closed before its pin is deleted. close does not return until it has taken the pin
// out of the guard, so no packet can be fed to a pin that is gone.
void audio_stream::drop_input_pins(scribo::writer log) {
    rtcp_guard_.close(log, "RTCP");
    log.status("RTCP pin locked");
    rtp_guard_.close(log, "RTP");
    log.status("RTP pin locked");
    rtp_input_pin_.reset();
    log.status("RTP pin deleted");
    rtcp_input_pin_.reset();
    log.status("RTCP pin deleted");
}

void audio_stream::drop_channel(scribo::writer log) {
    if (!channel_) return;
    if (channel_->owned()) {
        medra_audio_stop(channel_->handle());
        log.status("stop_media() MEDRA audio stopped");
    }
    // The listener goes first, as it was registered with the handle of this channel.
    channel_listener_.reset();
    channel_.reset();
    log.status("channel deleted");
}

// Leaves a channel that a file player can be built on. With media running, the channel and pins of
// the call are used as they are; without a render device there is no pin to start.
void audio_stream::prepare_local_playback() {
    if (media_started()) return;
    held_capture_.reset();  // A tone of our own plays in place of the media, which will not go on with the microphone.
    create_audio_channel();
    if (!render_pin_) create_device_pins();
    if (render_pin_ && !render_pin_->started()) render_pin_->start();
}

void audio_stream::start_local_player(const media_connection_info_list& remote, const std::string& path) {
    ringback_player_.reset();
    // If the peer has described its media, its own early sound is played and the file is not used.
    if (!remote.entries.empty()) {
        connect_to_remote(remote);
        return start_media();
    }
    prepare_local_playback();
    ringback_player_ = create_file_player(*channel_, path, true, {});
}

void audio_stream::stop_local_player() {
    ringback_player_.reset();
    pause_media();  // The peer's early media give way to the answer's, which go on with the same microphone.
}

void audio_stream::start_notification_player() {
    notification_player_.reset();
    prepare_local_playback();
    notification_player_ = create_file_player(*channel_, settings().disconnect_sound_path(), false,
                                              [this](int code, medra_event*) { on_notification_player_event(code); });
}

bool audio_stream::send_dtmf(std::int32_t digit) {
    // A digit outside 0 to vokla_dtmf_hash, such as -5, is passed on as -1. The call returns false
    // without asking the engine if there is no channel.
    const medra_audio_dtmf_info tone{digit >= 0 && digit <= vokla_dtmf_hash ? digit : unknown_tone};
    return channel_ && medra_audio_send_dtmf(channel_->handle(), &tone);
}

void audio_stream::on_read_rtp_data(packet received) {
    feed(rtp_guard_, received, "vokla::audio_stream::on_read_rtp_data", "rtp_in");
}

void audio_stream::on_read_rtcp_data(packet received) {
    feed(rtcp_guard_, received, "vokla::audio_stream::on_read_rtcp_data", "rtcp_in");
}

// Handles events of the channel. The code tells which type the record really has, so each cast is
// made only under its own code.
void audio_stream::on_engine_event(int code, const medra_event& record) {
    namespace rmch = event::rmch;
    // A lambda, so that the cast is made only in the two report cases, where the record is of this
    // type.
    const auto report = [&] { return static_cast<const medra_audio_report_event&>(record).report; };
    switch (code) {
        case medra_code_channel_error:
            if (record.value != medra_error_harmless)
                owner_.post(rmch::channel_error{.stream = this, .error = record.value});
            break;
        case medra_code_pin_error: {
            const std::int32_t error = static_cast<const medra_pin_error_event&>(record).error;
            // Remembered so that the return of sound is reported only after a silence that the
            // owner was told of.
            if (error == medra_error_receive_timeout) silence_reported_ = true;
            owner_.post(rmch::channel_error{.stream = this, .error = error});
            break;
        }
        case medra_audio_level: {
            // Levels of any other kind are dropped, so the choice of side below has just two
            // outcomes.
            if (record.value != medra_audio_captured && record.value != medra_audio_rendered) break;
            const auto& measured = static_cast<const medra_audio_level_event&>(record);
            const auto side = record.value == medra_audio_captured ? rmch::audio_signal_level::local
                                                                   : rmch::audio_signal_level::remote;
            owner_.post(rmch::audio_signal_level{.side = side, .level = measured.level, .peak = measured.peak});
            break;
        }
        case medra_audio_receiving_again: report_sound_again(); break;
        case medra_audio_dtmf:
            owner_.post(rmch::dtmf{.tone = static_cast<const medra_audio_dtmf_event&>(record).tone});
            break;
        case medra_audio_local_report: owner_.post(rmch::audio_rtcp_local{.stream = this, .report = report()}); break;
        case medra_audio_remote_report: owner_.post(rmch::audio_rtcp_remote{.stream = this, .report = report()}); break;
        case medra_audio_codec_changed:
            owner_.post(rmch::audio_codec{});
            // A new channel tells of its first voice so: the end of a silence that an earlier channel reported.
            report_sound_again();
            break;
    }
}

void audio_stream::report_sound_again() {
    // exchange reads and clears the flag in one step. After one timeout, a codec change followed
    // by a receiving-again event posts a single receiving_again.
    if (silence_reported_.exchange(false)) owner_.post(event::rmch::receiving_again{.stream = this});
}

void audio_stream::on_notification_player_event(int code) {
    // An error ends the sound as surely as its finish does, so both are posted as done and the
    // owner is not left waiting for a tone that will not end.
    if (code == medra_audio_play_finished || code == medra_code_pin_error) owner_.post(event::play_disconnect_done{});
}

}  // namespace vokla
