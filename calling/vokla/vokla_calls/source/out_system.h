#pragma once

#include "host/session_system.h"

namespace vokla::out {

/// The host of a call that we place.
class system final : public session_system {
public:
    system(const std::shared_ptr<service_create_info>& info, quib::sf::event_queue& queue);
    ~system() override;

    void stop() override;
    std::string get_peer_name() const override { return info_.remote.address; }

    service_create_info& info() const { return info_; }

    /// Creates the streams, on the relay that the answer names.
    void apply_allocation_info(const fsm::event::sts::allocation_info& answer);
    /// Sends the invitation, or releases the call when no stream is left to offer.
    void start_media_negotiation();

    /// Plays the early media that `remote` describes, else the ringback tone.
    void play_ringback(const media_connection_info_list& remote);
    void stop_ringback();
    void report_billing_and_forwarding(const rmp::custom_params& custom);

private:
    rmp::custom_params invitation_data() const;

    service_create_info& info_;
};

}  // namespace vokla::out
