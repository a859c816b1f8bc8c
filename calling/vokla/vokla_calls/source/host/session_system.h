#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quib/sf/system.h"
#include "quib/sys/clock.h"
#include "st_session.h"
#include "vokla_handles/create_info.h"
#include "vokla_media/engines/audio_pins.h"
#include "vokla_media/streams/media_stream.h"
#include "vokla_types/events/notifications.h"

namespace vokla {

class audio_stream;
class video_stream;
class sound_player;

using stream_list = std::list<std::shared_ptr<media_stream>>;

inline constexpr const char* invite_type_header = "O-Invite-Type";

enum class invite_type { none, local_hold, local_resume, remote_hold, remote_resume, local_change, remote_change };

/// The one change of media that a connected call may have under way.
struct media_update_block {
    session_description description;  ///< the peer's offer; of a local update, our custom data and later the answer
    bool local = false;
    bool answered = false;  ///< of a remote update
    media_vector new_media;
    stream_list new_streams;
};

/// What every call keeps between two events, and the operations that its states are made of. It belongs to the thread
/// of the call's machine.
class session_system : public quib::sf::light_system {
public:
    ~session_system() override;

    /// For the final state: gives up the streams, then reports the statistics and that the call has stopped.
    virtual void stop();
    /// Asks the peer to end the call; sts::released follows.
    virtual void hang_up();
    virtual std::string get_peer_name() const = 0;
    /// Whether the call's sound joins the local mix.
    virtual bool conference_audio() const { return false; }

    session_create_info& create_info() const { return *create_info_; }
    const vokla::settings& settings() const { return create_info_->settings; }
    st_session_handle signalling() const { return signalling_->handle(); }

    // Reports to the owner

    template <class Notification>
    void notify(const Notification& report) {
        fire_callbacks(static_cast<int>(Notification::owner_code), &report);
    }
    void notify_state(vokla_call_state state);
    void notify_info(vokla_info_code code, std::shared_ptr<const call_info_data_base> data = nullptr);
    /// `cause` is given for release_kind::signalling.
    void notify_disconnected(release_kind kind, const fsm::event::sts::released* cause = nullptr);
    void notify_media_updated(const rmp::custom_params& custom);
    /// A call that we hold is reported as held.
    void notify_connected();

    void set_connect_time() { connect_time_ = quib::sys::clock::now(); }
    void set_end_time() { end_time_ = quib::sys::clock::now(); }
    /// The end code that a media error has decided, if any. Any thread may ask.
    std::optional<std::int32_t> media_failure_code() const;
    void set_media_failure(std::int32_t release_reason) { release_reason_ = release_reason; }

    // Statistics

    void record_pstn_carrier(const rmp::custom_params& custom);
    void add_frame_rate_sample(std::int32_t frames_per_second);
    std::string get_call_stat(std::int32_t key);

    // What the streams report; a stream that is not the call's is ignored

    void set_stream_connection_info(bool is_rtp, media_stream* stream, const rmnet_connection_data& data);
    void process_connection_status(media_stream* stream, const rmnet_connection_status& status, bool is_rtp);
    void process_comp_status(media_stream* stream, std::int32_t connection_type);
    void process_medra_channel_error(media_stream* stream, std::int32_t error);
    void process_receiving_again(media_stream* stream);

    // Choosing media: changes are staged, then committed

    void set_default_devices(std::int32_t kind, const device_vector& capture, const device_vector& render);
    void set_media(bool add, const media_ptr& medium);
    void set_requested_media(const media_vector& media);
    void commit_media();
    bool committed() const { return committed_; }
    /// Whether the staged media have the kinds and directions of those in force.
    bool media_lists_equal() const;

    // Negotiation

    /// True when no relay token is needed; otherwise sts::allocation_info or sts::allocation_failed follows.
    bool request_allocation();
    void set_allocation_info(std::vector<std::string> tokens, const std::string& peer_agent, bool pstn);
    void set_allocation_info(const fsm::event::sts::allocation_info& answer);
    /// A callee answers only the media that the offer has and does not refuse, so it leaves out the others before it
    /// makes streams or asks relay tokens for them; all of them stay when the offer has none of them.
    void leave_out_media_not_offered();
    bool has_enough_tokens() const { return relay_tokens_.size() >= current_media_.size(); }
    void create_needed_streams();
    bool all_connection_info_received() const;
    void set_peer_description(session_description description) { peer_description_ = std::move(description); }
    /// Connects the streams that the peer has too, and destroys the others. It acts once in a call.
    void match_remote_streams();
    /// A peer that offers no candidates sends as soon as it has the answer, and our NAT lets that in only once we
    /// have sent to it. So a callee connects to such a peer before it answers, and answers once each stream has said
    /// how its connection went. False when there is nothing to wait for.
    bool connect_plain_peer();
    bool connecting_plain_peer() const { return !awaiting_connection_.empty(); }
    /// Starts the streams whose transport is ready, unless either side holds the call.
    void start_media();
    void stop_media();
    /// As `stop_media`, for a change of the media that the next `start_media` takes up.
    void pause_media();
    /// Closes the microphones that paused media keep open, once the call is ending.
    void close_held_captures();

    // Updates

    void set_local_update(rmp::custom_params custom);
    void set_remote_update(const session_description& offer);
    invite_type get_invite_type() const;
    void send_update();
    void apply_update_answer(const session_description& answer);
    bool local_media_differs(const media_connection_info_list& offer) const;
    /// What the application is shown of a list of streams: their directions, with the devices of the media in force.
    media_vector to_reported_media(const media_connection_info_list& list) const;
    void accept_remote_update();
    void reject_remote_update();
    /// Ends the pending update, if any. An offer of the peer's that has not been answered is rejected.
    void abandon_update();
    void discard_update();

    bool local_hold = false;
    bool remote_hold = false;

    // Controls; those with a result say whether all went well

    bool mute_microphone();
    bool unmute_microphone();
    bool mute_speaker();
    bool unmute_speaker();
    bool set_speaker_volume(std::int32_t percent);
    bool get_speaker_volume(std::int32_t& percent);
    /// Sends the tone, or, while the sound is being set up again, keeps it for the sound. Each tone that cannot go out
    /// is reported refused.
    void send_dtmf(std::int32_t digit);
    /// Sends the tone while the call rings there, when the peer's early media run; otherwise reports it refused.
    void send_early_dtmf(std::int32_t digit);
    /// The tones that wait for the sound will not go out, as the call ends or stays held: each is reported refused.
    void refuse_waiting_tones();
    /// Its outcome comes through text_outcome, or through fail_texts_in_flight once the call has ended.
    void send_custom_message(const std::string& text, std::int32_t message_id);
    void text_outcome(bool delivered, std::int32_t message_id);
    /// A text that the ended call's signalling never answered can no longer be answered.
    void fail_texts_in_flight();

    /// play_disconnect_done follows, also when no tone can be played.
    void play_disconnect();
    void stop_stream_playback();
    void send_sound_board(const std::string& path);
    void close_sound_board();
    void start_sound_track(const std::string& path, float volume, std::int32_t option);
    void set_sound_track_volume(float volume);
    /// False when there was none.
    bool stop_sound_track();
    /// Whether the track that a player's report names is the one that plays.
    bool plays_sound_track(std::uint32_t track) const {
        return sound_track_ != nullptr && track == sound_track_number_;
    }

    void video_render(const fsm::event::api::video_render& request);
    void get_remote_snapshot(std::int32_t format);
    /// The format of the snapshot that is taken whenever the media stop, or none.
    void set_last_snapshot_format(std::optional<std::int32_t> format) { last_snapshot_format_ = format; }
    /// Keeps an image that the application has been given until it is freed.
    void keep_snapshot(const snapshot_image& image);
    void free_snapshot(const std::uint8_t* data);

protected:
    /// `scope` names the machine in the log.
    session_system(std::shared_ptr<session_create_info> info, quib::sf::event_queue& queue, const char* scope);

    /// The record points into `texts`.
    tag_st_session_create_info get_session_create_info(std::array<std::string, 4>& texts) const;
    void create_signalling(const tag_st_session_create_info& info) { signalling_.emplace(info, queue()); }
    void destroy_signalling();
    /// Writes what kind of call this was, and who we were in it.
    void write_call_stats(const char* role);

    /// Our side of the first offer or answer, without the streams that found no connection. When none is left, the
    /// failure has been posted.
    media_connection_info_list prepare_local_description();
    const stream_list& streams() const { return streams_; }
    const std::string& peer_agent() const { return peer_agent_; }
    void set_peer_agent(const std::string& agent);
    /// In seconds, from the connection, or for a call that had none from its creation, to the end.
    virtual std::int64_t duration() const {
        return std::chrono::duration_cast<std::chrono::seconds>(end_time_ - connect_time_.value_or(creation_time_))
            .count();
    }
    bool was_connected() const { return connect_time_.has_value(); }

private:
    struct default_devices {
        device_vector capture;
        device_vector render;
    };

    bool is_changing_media() const;
    bool owns_stream(const media_stream* stream) const;
    template <class Stream>
    std::vector<Stream*> streams_of() const;
    /// Unlinks the stream and lets it go; it is freed once the events already queued for it have been handled.
    /// Gives the position after it.
    stream_list::iterator destroy_stream(stream_list& list, stream_list::iterator position);
    /// Keeps, in order, the streams of `list` for which `keep` holds.
    void destroy_streams_unless(stream_list& list, const std::function<bool(media_stream&)>& keep);
    void destroy_all_streams(stream_list& list);
    void write_frame_rate_average();

    media_ptr with_default_devices(const media_ptr& medium);
    void init_default_audio_devices(device_media_info& audio) const;
    void init_default_video_capt_devices(device_media_info& video);
    void commit_update();
    void create_streams(stream_list& list, const media_vector& media, const media_connection_info_list* peer);
    std::shared_ptr<media_stream> create_stream(const media_ptr& medium, const std::string& token,
                                                const media_connection_info_list* peer);
    void verify_stream_connection_info();
    connection_info_ptr describe(const media_stream& stream) const;
    media_connection_info_list get_local_connection_info_list() const;
    void start_stream(media_stream& stream, const media_ptr& medium);

    bool is_remote_hold_request(const session_description& offer) const;
    bool is_remote_resume_request(const session_description& offer) const;
    media_connection_info_list get_update_list();
    void merge_current_media_settings(media_vector& media) const;

    const engines::audio::channel* started_audio_channel() const;
    /// Whether the sound, if it does not run, runs again once the update under way, if any, is done.
    bool sound_comes_back() const;
    void send_waiting_tones();
    /// Each stream with `stop`, the video streams first.
    void stop_streams(void (media_stream::*stop)());
    void sound_board_callback(int code);
    void sound_track_callback(std::uint32_t track, int code, const medra_event& record);

    // The streams and the signalling service write into the statistics until they have gone, so these come first.
    const std::unique_ptr<CStat, void (*)(CStat*)> statistics_{callstat_create(), callstat_destroy};
    const std::shared_ptr<session_create_info> create_info_;
    std::optional<st_session> signalling_;

    default_devices default_audio_;
    default_devices default_video_;
    media_vector current_media_;
    media_vector requested_media_;
    bool committed_ = true;
    std::optional<media_update_block> update_;
    stream_list streams_;
    bool streams_matched_ = false;
    /// The streams that `connect_plain_peer` waits for.
    std::vector<const media_stream*> awaiting_connection_;

    std::optional<session_description> peer_description_;
    std::vector<std::string> relay_tokens_;
    std::vector<std::int32_t> texts_in_flight_;
    std::vector<std::int32_t> waiting_tones_;
    std::string peer_agent_;
    bool legacy_peer_ = false;
    bool pstn_peer_ = false;

    // On the monotonic clock: a duration must not change with the time of day.
    const quib::sys::clock::time_point creation_time_ = quib::sys::clock::now();
    std::optional<quib::sys::clock::time_point> connect_time_;
    quib::sys::clock::time_point end_time_ = creation_time_;
    std::atomic<std::int32_t> release_reason_ = 0;

    std::unique_ptr<sound_player> sound_board_;
    std::unique_ptr<sound_player> sound_track_;
    std::uint32_t sound_track_number_ = 0;
    std::int32_t frame_rate_samples_ = 0;
    double frame_rate_sum_ = 0;
    std::optional<std::int32_t> last_snapshot_format_;
    std::vector<snapshot_image> snapshots_;
};

template <class Stream>
std::vector<Stream*> session_system::streams_of() const {
    std::vector<Stream*> found;
    for (const auto& stream : streams_) {
        if (auto* wanted = dynamic_cast<Stream*>(stream.get())) found.push_back(wanted);
    }
    return found;
}

/// The report that fits a medium.
constexpr vokla_info_code by_media(vokla_media_kind kind, vokla_info_code audio, vokla_info_code video,
                                   vokla_info_code other) {
    return kind == vokla_media_audio ? audio : kind == vokla_media_video ? video : other;
}

constexpr vokla_info_code no_connection_code(vokla_media_kind kind) {
    return by_media(kind, vokla_info_no_audio_connection, vokla_info_no_video_connection,
                    vokla_info_no_custom_connection);
}

/// The first stream of that kind, or null.
media_stream* find_stream(const stream_list& list, vokla_media_kind kind);

}  // namespace vokla
