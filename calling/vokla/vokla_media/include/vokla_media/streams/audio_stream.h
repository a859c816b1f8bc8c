#pragma once

#include <atomic>
#include <vector>

#include "vokla_media/engines/audio_player.h"
#include "vokla_media/streams/media_stream.h"
#include "vokla_media/streams/pin_guard.h"

namespace vokla {

/// A call's sound. Stopping the media gives up the engine channel and the devices; starting builds them anew. Pausing
/// them does the same but for the microphone, which the old channel keeps open until the new one captures: neither a
/// change of the call's media nor the answer after the peer's early media reopens a sound card or starts a sound file
/// from its beginning again.
class audio_stream final : public media_stream {
public:
    /// With `conference` the call joins the local mix while its media run. Throws when the transport or the channel
    /// cannot be created.
    audio_stream(quib::sf::event_queue& owner, media_stream_create_info info, std::int32_t own_thread, bool conference);
    ~audio_stream() override;

    void destroy() override;
    void start_local_discovery(const connection_info_ptr& remote, std::int32_t timeout_ms) override;
    media_connection_info get_local_connection_info() const override;
    void start_media() override;
    void stop_media() override;
    void pause_media() override;
    void start_local_player(const media_connection_info_list& remote, const std::string& path) override;
    void stop_local_player() override;
    void start_notification_player() override;
    void stop_notification_player() override { notification_player_.reset(); }
    bool send_dtmf(std::int32_t digit) override;

    /// Turns off the microphone's own mute switch, unless the settings forbid touching it.
    void unmute_capture();
    void close_held_capture() override { held_capture_.reset(); }

    /// Each is null while the stream has none.
    const engines::audio::channel* channel() const { return channel_.get(); }
    engines::audio::capture* capture_pin() { return capture_pin_.get(); }
    engines::audio::render* render_pin() { return render_pin_ ? &*render_pin_ : nullptr; }

    /// The call sets these; pins that are started later obey them.
    bool capture_muted = false;
    bool render_muted = false;

private:
    using device_list = std::vector<std::shared_ptr<engines::audio::device>>;

    /// The running capture of paused media, with what it needs. The pin goes first, the devices last.
    struct held_capture {
        device_list devices;
        std::unique_ptr<engines::audio::channel> channel;
        std::unique_ptr<engines::audio::capture> pin;
    };

    void create_audio_channel();
    device_list create_devices(const device_vector& entries, bool capture);
    void apply_engine_settings();
    void create_input_pins();
    void create_output_pin();
    void create_device_pins();
    void prepare_local_playback();
    void set_conference_membership(bool member);
    void drop_input_pins(scribo::writer log);
    void drop_channel(scribo::writer log);

    void on_read_rtp_data(packet received) override;
    void on_read_rtcp_data(packet received) override;
    void on_engine_event(int code, const medra_event& record);
    void report_sound_again();
    void on_notification_player_event(int code);

    // In audio_codecs.cpp.
    codec_vector build_codec_list(std::int32_t max_ptime) const;
    void configure_rcv_codecs();
    void configure_send_codecs(const media_connection_info& peer);

    const bool conference_;
    device_list capture_devices_;
    device_list render_devices_;
    std::unique_ptr<engines::audio::channel> channel_;
    std::optional<engines::channel_listener> channel_listener_;
    std::optional<engines::audio::render> render_pin_;
    std::unique_ptr<engines::audio::capture> capture_pin_;
    std::optional<held_capture> held_capture_;
    std::optional<engines::audio::out_transport_stream> output_pin_;
    std::optional<engines::audio::rtp_in_transport_stream> rtp_input_pin_;
    std::optional<engines::audio::rtcp_in_transport_stream> rtcp_input_pin_;
    pin_guard rtp_guard_;
    pin_guard rtcp_guard_;
    /// A receive time-out has been reported, and no sound has come since. It outlives the channel, which a hold or a
    /// change of the media makes anew, and which knows nothing of a silence before it.
    std::atomic<bool> silence_reported_ = false;
    std::shared_ptr<file_player_base> ringback_player_;
    std::shared_ptr<file_player_base> notification_player_;
};

/// The yes or no that follows `key` in a codec's format parameters, else `by_default`.
bool fmtp_flag(std::string_view parameters, std::string_view key, bool by_default);

}  // namespace vokla
