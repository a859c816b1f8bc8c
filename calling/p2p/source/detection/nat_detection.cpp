/*
 * Finds out the type of NAT by sending STUN binding requests and seeing which of them are
 * answered. start() sends the plain request and sets a timer; from then on answers and timer
 * events both lead to run(), which either decides and reports or resends the tests still open and
 * sets the timer again. Answers are matched to tests by transaction id and leave their results in
 * the members that decide() reads. In mapping-only mode the first mapped address ends the
 * detection.
 */
#include <array>

#include "common.h"
#include "detection/stun_detections.h"

using namespace std::chrono_literals;
using p2p::logger;

namespace {

constexpr int maxMappingTries = 2;

constexpr scribo::writer eventLog = logger("P2PCEStunClient::processEvent");
constexpr scribo::writer runLog = logger("P2PCEStunClient::run");

// Indexed by the P2PCENatType value, so the order has to follow the enum.
constexpr const char* natNames[] = {
    "PNT_None=0",      "PNT_FullCone=1",          "PNT_RestrictedCone=2", "PNT_PortRestrictedCone=3",
    "PNT_Symmetric=4", "PNT_SymmetricFirewall=5", "PNT_Blocked=6",        "PNT_Error=7",
};

bool isOwnAddress(const P2PCEAddress& address) {
    // The system lets a socket bind only to an address of the machine itself, so a successful bind
    // shows that the address is ours. Port 0 avoids a clash with the sockets already in use.
    P2PCESocketImp_NSPR probe;
    bool bound = true;
    probe.initialize(P2PCESocketImp_NSPR::Type::udp, true, bound);
    probe.bind(addressToText(address), 0, bound);
    return bound;
}

/// Neither nobody (0.x.y.z or port 0), nor a group, nor everybody: a server that maps us to one of those is wrong.
bool isOneHost(const std::optional<P2PCEAddress>& address) {
    return address && unicastAddress(addressToText(*address), address->port).has_value();
}

bool isLoopback(const P2PCEAddress& address) {
    constexpr int netBits = 24;
    constexpr std::uint32_t loopbackNet = 127;
    return address.ip >> netBits == loopbackNet;
}

/// Only a datagram that came over loopback can have left from a loopback address, so a server elsewhere that maps us
/// there is wrong too, and an address of ours would pass for no NAT at all.
bool isMappingFrom(const std::optional<P2PCEAddress>& mapped, const P2PCEAddress& sender) {
    return isOneHost(mapped) && (!isLoopback(*mapped) || isLoopback(sender));
}

}  // namespace

P2PCEStunClient::NatDetection::NatDetection(P2PCENetManager& manager, IP2PCEStunClientCB* callback, std::string server,
                                            P2PCESocketImp_NSPR& primary, P2PCESocketImp_NSPR* secondary)
    : Detection(manager, callback), serverText_(std::move(server)), primary_(primary), secondary_(secondary) {}

void P2PCEStunClient::NatDetection::start() {
    constexpr scribo::writer log = logger("P2PCEStunClient::detectNATType");
    if (!stillWanted("P2PCEStunClient::on_timer_event")) return;
    log.status("server=%s", serverText_.c_str());
    // Both sockets are watched before the first request leaves. The secondary one may be null.
    for (P2PCESocketImp_NSPR* socket : {&primary_, secondary_}) {
        if (!socket) continue;
        socket->setCallback(this);
        manager_.startProcessing(*socket);
    }

    const auto server = P2PCEStun::parseServerAddress(serverText_);
    if (!isOneHost(server)) {
        log.error("no address for server=%s", serverText_.c_str());
        return report(PNT_Error, mappingOnly() ? "" : mappedText());
    }
    server_ = *server;
    manager_.startTimer(p2p::stun_tries::waitAfter(0), *this);
    stunSendTest(Test::plain, server_);
    log.status("done");
}

void P2PCEStunClient::NatDetection::on_timer_event() {
    constexpr scribo::writer log = logger("P2PCEStunClient::on_timer_event");
    if (!stillWanted(log.function)) return;
    log.status(" recd timer event");
    run();
}

void P2PCEStunClient::NatDetection::processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) {
    if (event != P2PCEEvent::readable) return;
    // Read even what nobody wants any more, or the socket would stay readable.
    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    P2PCEAddress sender{};
    const int size = source.recvFrom(buffer, sender);
    if (!stillWanted(eventLog.function) || size <= 0) return;

    eventLog.status("recd data address=%s len=%d", endpointText(sender).c_str(), size);
    const auto answer = P2PCEStun::parseMessage(p2p::byte_view(buffer).first(size));
    if (!answer || !record(*answer, sender)) return;

    // Behind a NAT, an answer from the server's other address settles the matter as full cone,
    // whatever the remaining tests say. Without a NAT this shortcut is not taken, and run()
    // concludes instead.
    if (mapped_ && (mappingOnly() || (behindNat_ && changeIpAnswered_))) {
        const P2PCENatType type = mappingOnly() ? PNT_None : PNT_FullCone;
        eventLog.status("calling callback nat=%s mappedAddress=%s", natNames[type], mappedText().c_str());
        return report(type, mappedText());
    }
    eventLog.status("calling run");
    // Each recorded answer counts as a try and resends at once, without waiting for the timer.
    // This is how the tests that need the first answer get going.
    run();
}

bool P2PCEStunClient::NatDetection::record(const P2PCEStunMessage& answer, const P2PCEAddress& sender) {
    // The ids of all requests are kept, resent ones included, so a late answer to an earlier try
    // still counts, and one to a request we never made is dropped.
    if (std::ranges::find(sent_, answer.id) == sent_.end()) return false;
    // stunSendTest() has the test number put into the first byte of the id.
    const Test test{answer.id[0]};
    // The loop-back test is answered by the return of our own request.
    if (test == Test::loopBack) return loopBackAnswered_ = true;
    // Returning false ignores the message completely: it neither counts as an answer nor triggers
    // run().
    if (answer.type != P2PCEStun::bindingResponse || !isMappingFrom(answer.mappedAddress, sender)) return false;

    // The first mapping stands; a repeated answer does not replace it.
    if (test == Test::plain && !mapped_) {
        recordMapping(answer);
    } else if (test == Test::changeIp || test == Test::changePort) {
        eventLog.status("recd response to test %d", answer.id[0]);
        (test == Test::changeIp ? changeIpAnswered_ : changePortAnswered_) = true;
    } else if (test == Test::otherServer && !mappedByOtherServer_) {
        eventLog.status("recd response to test I2");
        mappedByOtherServer_ = answer.mappedAddress;
        eventLog.status("comparing mappedIaddr=%s and mapperdI2address=%s", mappedText().c_str(),
                        endpointText(*mappedByOtherServer_).c_str());
        // The address of the other server arrives together with the first mapping, so mapped_ is
        // set by the time this test can be answered. Equal means that the NAT uses one mapping for
        // both destinations.
        mappedAddressSame_ = mappedByOtherServer_ == mapped_;
    }
    return true;
}

void P2PCEStunClient::NatDetection::recordMapping(const P2PCEStunMessage& answer) {
    eventLog.status("recd response to test 1");
    mapped_ = answer.mappedAddress;
    otherServer_ = answer.changedAddress;
    // The tests that remain get the full number of tries, however many the first answer took.
    tries_ = 0;
    behindNat_ = !isOwnAddress(*mapped_);
}

void P2PCEStunClient::NatDetection::run() {
    // Ends when the tries are used up, or early when the mapping and both change tests have been
    // answered.
    if (tries_ >= p2p::stun_tries::count || (mapped_ && changeIpAnswered_ && changePortAnswered_)) {
        runLog.status(" detecting NAT type, respTestI=%d, respTestII=%d,  respTestIII=%d,isNat=%d, mappedIpSame=%d",
                      mapped_.has_value(), changeIpAnswered_, changePortAnswered_, behindNat_, mappedAddressSame_);
        const P2PCENatType type = decide();
        runLog.status(" detected NAT type=%s address=%s", natNames[type], mappedText().c_str());
        return report(type, mappedText());
    }

    // In mapping-only mode this gives up at the third run, when tries_ becomes 3, unless the
    // general limit ends it sooner. By then the plain request has gone out once from start() and
    // twice as a resend.
    if (++tries_ > maxMappingTries && mappingOnly()) {
        runLog.status(" NAT detection result retry count=%d", tries_);
        return report(PNT_Error, "");
    }
    resendMissing();
    const auto wait = p2p::stun_tries::waitAfter(tries_);
    manager_.startTimer(wait, *this);
    runLog.status(" resetting timer to %f", std::chrono::duration<double>(wait).count());
}

// The order matters, as each line relies on those before it. With our own address mapped, an
// answer from elsewhere means no NAT, and silence means a firewall. Behind a NAT the checks go
// from the most open kind to the most closed, and equal mappings finally tell port-restricted from
// symmetric.
P2PCENatType P2PCEStunClient::NatDetection::decide() const {
    if (!mapped_) return PNT_Error;
    if (!behindNat_) return changeIpAnswered_ ? PNT_None : PNT_SymmetricFirewall;
    if (changeIpAnswered_) return PNT_FullCone;
    if (changePortAnswered_) return PNT_RestrictedCone;
    return mappedAddressSame_ ? PNT_PortRestrictedCone : PNT_Symmetric;
}

void P2PCEStunClient::NatDetection::resendMissing() {
    const auto retry = [this](const char* name, Test test, const P2PCEAddress& destination) {
        runLog.status(" retrying test %s, retry count=%d", name, tries_);
        stunSendTest(test, destination);
    };
    if (!mapped_) retry("1", Test::plain, server_);
    // The change tests below go out through the secondary socket, so mapping-only mode must not
    // reach them.
    if (mappingOnly()) return;
    // This destination comes from the server's answer, so it is checked to be a single host before
    // anything is sent to it.
    if (!mappedByOtherServer_ && isOneHost(otherServer_)) retry("I2", Test::otherServer, *otherServer_);
    if (!changeIpAnswered_) retry("2", Test::changeIp, server_);
    if (!changePortAnswered_) retry("3", Test::changePort, server_);
    // Sent to our own mapped address; the outcome is recorded but does not enter decide().
    if (!loopBackAnswered_ && isOneHost(mapped_)) retry("loop back", Test::loopBack, *mapped_);
}

void P2PCEStunClient::NatDetection::stunSendTest(Test test, const P2PCEAddress& destination) {
    const auto request = P2PCEStun::buildBindingRequest({}, test == Test::changePort, test == Test::changeIp,
                                                        static_cast<std::uint8_t>(test));
    // Stored before sending, because record() drops an answer whose id it does not find.
    sent_.push_back(request.id);

    // The secondary socket never talks to the server's other address, so the NAT has no reason to let that one in.
    const bool fromSecondary = test == Test::changeIp || test == Test::changePort;
    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    const int size =
        (fromSecondary ? *secondary_ : primary_).sendTo(P2PCEStun::encodeMessage(request, buffer), destination);
    logger("P2PCEStunClient::stunSendTest")
        .status("sent %d bytes from %s connection to %s", size, fromSecondary ? "secondary" : "primary",
                endpointText(destination).c_str());
}

void P2PCEStunClient::NatDetection::report(P2PCENatType type, const std::string& mappedAddress) {
    manager_.stopTimer(*this);
    // A detection whose callback is gone ends silently. The success flag is false only for
    // PNT_Error.
    if (IP2PCEStunClientCB* callback = takeCallback()) callback->onStunResult(type, mappedAddress, type != PNT_Error);
}
