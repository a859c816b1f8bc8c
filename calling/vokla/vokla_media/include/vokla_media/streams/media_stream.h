#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "quib/callstat.h"
#include "quib/sf/event_queue.h"
#include "rm_network/rm_network.h"
#include "vokla_types/connection_info.h"
#include "vokla_types/events/media.h"
#include "vokla_types/generic_service.h"
#include "vokla_types/media_info.h"
#include "vokla_types/settings.h"

namespace vokla {

struct media_stream_create_info {
    std::string relay;
    std::uint16_t relay_port = 0;
    std::string token;  ///< for the relay; a secret
    std::string stun;
    std::uint16_t stun_port = 0;
    std::string local_ip;
    std::int32_t nat_type = 0;
    bool old_peer = false;
    bool force_relay = false;
    std::int32_t end_point_type = 0;  ///< 0 when the peer is a telephone
    bool caller = false;
    media_ptr media;  ///< must not change while the stream has it
    /// These two must outlive the stream.
    const vokla::settings* settings = nullptr;
    callstat_handle statistics_handle = nullptr;
};

using rm_network_w = generic_service<tag_rm_network_create_info, rm_network_handle>;

/// One medium of a call, with its transport. The call's thread drives it; it answers by posting rmnet, rmch and
/// media_error events to the call's queue.
///
/// The order is: `start_local_discovery`; once both components have reported, `get_local_connection_info` for the peer
/// and `connect` with the peer's; once the transport is ready, `start_media`; and at last `destroy`.
class media_stream {
public:
    using packet = std::span<const std::byte>;

    media_stream(const media_stream&) = delete;
    media_stream& operator=(const media_stream&) = delete;
    virtual ~media_stream() = default;

    /// Stops the media and the transport. The stream posts nothing afterwards.
    virtual void destroy() = 0;

    /// `remote` may be null. Raises when the stream would have to send and has no codec in common with it.
    virtual void start_local_discovery(const connection_info_ptr& remote, std::int32_t timeout_ms);
    virtual media_connection_info get_local_connection_info() const;
    /// False when the list has no description of this medium, or declines it with port 0.
    bool connect_to_remote(const media_connection_info_list& remote);
    /// False for a description of another medium. Either way the transport counts as not ready until it reports.
    bool connect(const connection_info_ptr& remote);

    /// When starting throws, the media have been stopped again.
    virtual void start_media() { media_started_ = true; }
    virtual void stop_media() { media_started_ = false; }
    /// Stops the media for a change of their description, which the next `start_media` takes up. A device that the
    /// change keeps need not close in between: an audio stream keeps its microphone open until then, a video stream
    /// its camera.
    virtual void pause_media() { stop_media(); }
    /// Closes what paused media keep open, for when they will not start again.
    virtual void close_held_capture() {}
    /// Restarts running media with the new description; paused media stay paused.
    void set_media_info(media_ptr media);

    // Only an audio stream does anything for these.
    /// Plays the peer's early media when there is a `remote` description, else `path` over and over.
    virtual void start_local_player(const media_connection_info_list& /*remote*/, const std::string& /*path*/) {}
    virtual void stop_local_player() {}
    /// Plays the disconnect tone, and posts play_disconnect_done when that has ended, well or badly.
    virtual void start_notification_player() {}
    virtual void stop_notification_player() {}
    virtual bool send_dtmf(std::int32_t /*digit*/) { return true; }

    vokla_media_kind get_media_type() const { return create_info_.media->kind; }
    const media_ptr& media() const { return create_info_.media; }
    rmp_media_mode mode() const { return mode_; }
    bool media_started() const { return media_started_; }
    /// A stream without transport never reports a connection.
    bool has_transport() const { return rtp_service_ != nullptr; }
    bool transport_ready() const { return transport_ready_; }
    void set_transport_ready(bool ready) { transport_ready_ = ready; }
    /// `type` is an rm_network_channel_kind.
    void set_connection_type(std::int32_t type) { connection_type_ = type; }
    bool is_tcp_relay() const { return connection_type_ == rm_network_channel_relay_tcp; }

    /// The call stores here what rmnet::connection_info has brought.
    std::optional<rmnet_connection_data> rtp_connection;
    std::optional<rmnet_connection_data> rtcp_connection;

protected:
    /// `own_thread` is the thread setting of the media network's services.
    media_stream(quib::sf::event_queue& owner, media_stream_create_info info, std::int32_t own_thread);

    /// From here on packets may arrive, so a derived stream calls `destroy_rm_network` before it falls apart.
    void create_rtp_service(bool caller);
    void destroy_rm_network();
    bool has_rtcp_service() const { return rtcp_service_ != nullptr; }
    void set_network_media_started(bool started);

    /// On a network thread.
    virtual void on_read_rtp_data(packet) {}
    virtual void on_read_rtcp_data(packet) {}
    /// On an engine's thread: the data function of an output pin.
    void send_packet(int code, medra_event* record);

    rmp_media_mode compute_mode(const media_connection_info* remote) const;
    static bool sends(rmp_media_mode mode) { return mode == rmp_mode_send_only || mode == rmp_mode_send_receive; }
    static bool receives(rmp_media_mode mode) { return mode == rmp_mode_receive_only || mode == rmp_mode_send_receive; }

    void post_media_error(fsm::event::media_error::error_kind kind);
    /// These two log and post the error when their list is empty, and then return false.
    bool check_receive_codecs(scribo::writer log);
    bool check_send_codecs(scribo::writer log);
    void log_codec_map(scribo::writer log) const;

    const vokla::settings& settings() const { return *create_info_.settings; }
    const device_media_info& devices() const { return static_cast<const device_media_info&>(*create_info_.media); }

    quib::sf::event_queue& owner_;
    media_stream_create_info create_info_;
    codec_list receive_codecs_;
    codec_list send_codecs_;
    std::int32_t ptime_ = 0;
    std::int32_t maxptime_ = 0;
    media_connection_info remote_info_{rmp_media_none};

private:
    tag_rm_network_create_info network_parameters(bool caller) const;
    void on_network_event(bool is_rtcp, int code, const void* data);
    template <class Action>
    void for_each_service(Action action) const;

    std::int32_t own_thread_;
    rmp_media_mode mode_;
    bool media_started_ = false;
    std::atomic<bool> transport_ready_ = false;
    std::int32_t connection_type_ = rm_network_channel_relay_tcp;
    std::unique_ptr<rm_network_w> rtp_service_;
    std::unique_ptr<rm_network_w> rtcp_service_;
};

/// A medium that is only announced: it has no transport and no engine.
class custom_stream final : public media_stream {
public:
    custom_stream(quib::sf::event_queue& owner, media_stream_create_info info, std::int32_t own_thread);

    void destroy() override {}
};

}  // namespace vokla
