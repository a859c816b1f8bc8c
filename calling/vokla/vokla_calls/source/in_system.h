#pragma once

#include "host/session_system.h"
#include "vokla_media/engines/audio_player.h"

namespace vokla::in {

/// The host of a call that we have been offered.
class system final : public session_system {
public:
    system(const std::shared_ptr<service_create_info>& info, quib::sf::event_queue& queue);
    ~system() override;

    void stop() override;
    /// Declines the call when it has not been answered yet.
    void hang_up() override;
    std::string get_peer_name() const override;
    bool conference_audio() const override { return info_.taken_by_mixer; }

    void report_pstn_info() { record_pstn_carrier(info_.custom); }

    /// Takes the answer from our streams, or rejects the call when none is left. False when it has rejected it.
    bool prepare_answer();
    /// Sends what `prepare_answer` took.
    void accept();
    void reject(st_session_reject_kind reason);

    void set_ringing_info(std::vector<ringing_info> entries) { ringing_ = std::move(entries); }
    /// Replaces whatever rings already. An entry that cannot be played is skipped.
    void start_ringing();
    void stop_ringing();

private:
    std::int64_t duration() const override { return was_connected() ? session_system::duration() : 0; }

    const service_create_info& info_;
    bool answered_ = false;
    media_connection_info_list answer_;
    std::vector<ringing_info> ringing_;
    std::list<audio_player> file_players_;
    std::optional<rtttl_player> melody_player_;
};

}  // namespace vokla::in
