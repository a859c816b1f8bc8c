// The two measurements of the network. Each starts when it is built, posts one result to its owner's queue and is
// abandoned when it is destroyed.
#pragma once

#include <string>

#include "p2p/bw_detector.h"
#include "st_common/st_stun_client.h"
#include "vokla_types/events/base.h"

namespace vokla {

namespace fsm::event {

struct nat_type_detected : base<12, "nat_type_detected"> {
    P2PCENatType type = PNT_Error;
    std::string mapped_address;
};

struct nat_type_detection_error : base<13, "nat_type_detection_error"> {};

}  // namespace fsm::event

class nat_detector final : private st_stun_client {
public:
    nat_detector(const std::string& server, const std::string& local_address, quib::sf::event_queue& owner);
    ~nat_detector() override;

private:
    void onStunResult(P2PCENatType type, const std::string& mapped_address, bool success) override;
};

/// Posts `api::detect_bw_result`.
class bw_detector final : private IP2PCEBwDetectorCB {
public:
    bw_detector(const std::string& server, std::uint16_t port, quib::sf::event_queue& owner);
    ~bw_detector() override;

private:
    void onBandwidthDetected(int download, int upload, bool success) override;

    quib::sf::event_queue& owner_;
    P2PCEBwDetector detector_;
};

}  // namespace vokla
