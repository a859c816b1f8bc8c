/*
 * Runs the NAT and bandwidth measurements and turns their callbacks into events on the owner's
 * queue. Each constructor starts the work and each destructor closes it, so the owner's queue must
 * outlive the detector.
 */
#include "login/detectors.h"

#include "vokla_types/events/requests.h"

namespace vokla {

namespace event = fsm::event;

namespace {

constexpr scribo::logger bw_logger{"st_bw_client"};

}  // namespace

nat_detector::nat_detector(const std::string& server, const std::string& local_address, quib::sf::event_queue& owner)
    : st_stun_client(local_address, owner) {
    bool ok = true;
    const scribo::scope log(logger("vokla::nat_detector::nat_detector"));
    client().detectNATType(server, ok);
}

nat_detector::~nat_detector() {
    const scribo::scope log(logger("vokla::nat_detector::~nat_detector"));
    // Closed here, while onStunResult is still this class's override; once this destructor has
    // ended, a virtual call no longer reaches it.
    close();
}

void nat_detector::onStunResult(P2PCENatType type, const std::string& mapped_address, bool success) {
    // On failure the type and address are dropped, and the event carries no data.
    if (!success) return owner().post(event::nat_type_detection_error{});
    owner().post(event::nat_type_detected{.type = type, .mapped_address = mapped_address});
}

bw_detector::bw_detector(const std::string& server, std::uint16_t port, quib::sf::event_queue& owner) : owner_(owner) {
    const scribo::scope log(bw_logger("st_bw_client::st_bw_client"), "Enter", "Exit");
    // When detection cannot even start, the failure is posted from here, so the owner still gets
    // its answer.
    if (!detector_.detect(this, server, port)) owner_.post(event::api::detect_bw_result{.success = false});
}

bw_detector::~bw_detector() {
    const scribo::scope log(bw_logger("st_bw_client::~st_bw_client"), "Enter", "Exit");
    detector_.close();
}

void bw_detector::onBandwidthDetected(int download, int upload, bool success) {
    owner_.post(event::api::detect_bw_result{.download = download, .upload = upload, .success = success});
}

}  // namespace vokla
