#pragma once

#include <memory>

#include "candidates.h"
#include "connection_handler.h"
#include "events.h"
#include "rtp_helper.h"

namespace rm_network {

/// What the states of one service share. `send` is for any thread and the rest for the machine's.
class system : public quib::sf::system {
public:
    system(quib::sf::event_queue& queue, const tag_rm_network_create_info& info, rm_network_component_number number);
    ~system() override { close(); }

    /// Before the machine runs.
    void set_helper(std::shared_ptr<rtp_helper> helper) { helper_ = std::move(helper); }

    void build_channels(const fsm::event::build_channel& request);
    void detect(const std::vector<P2PCEChannelSpec>& channels);
    void report_local(const std::vector<P2PCEConnInfo>& endpoints);
    void report_local_failure(const char* text);

    /// Takes the request's candidates; true when they have changed.
    bool accept_remote(const fsm::event::connect& request);
    void connect();
    void report_status(const std::string& text, rm_network_connect_code code);
    bool relay_owner() const { return candidates_.relay_owner(); }

    void set_mode(std::int32_t mode) { mode_ = mode; }
    milliseconds keep_alive_period() const { return keep_alive_.period; }
    void keep_alive();

    int send(p2p::byte_view packet) { return handler_.send(packet); }
    void close();

private:
    const rm_network_component_number number_;
    const keep_alive_info keep_alive_;
    std::shared_ptr<rtp_helper> helper_;
    candidate_exchange candidates_;
    connection_handler handler_;
    milliseconds timeout_{};
    std::int32_t connection_id_ = 0;
    std::vector<std::uint8_t> payload_types_;
    std::int32_t mode_ = rm_network_media_stopped;
};

}  // namespace rm_network
