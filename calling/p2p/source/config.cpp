/*
 * Keeps one shared configuration object that deals out local port numbers, and turns a candidate
 * mode plus relay parameters into a list of channel specs. Two globals under instanceLock track
 * the object: a strong reference holds it until release(), and a weak one finds it again while
 * another holder still has it. The port counter is guarded separately, by the object's own lock_.
 */
#include "p2p/config.h"

#include <limits>

#include "p2p/socket.h"
#include "quib/sys/system_info.h"
#include "system_calls.h"

namespace {

constexpr std::uint32_t lowestPort = 8000;
constexpr std::uint32_t highestPort = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint32_t firstPortRange = 16000;

constexpr const char* defaultStunServer = "stun.vokla.invalid";
constexpr std::uint16_t defaultStunPort = 3478;
constexpr const char* defaultRelayServer = "relay.vokla.invalid";
constexpr std::uint16_t defaultRelayPort = 80;

std::mutex instanceLock;
std::shared_ptr<P2PCEConfig> ownReference;
std::weak_ptr<P2PCEConfig> liveInstance;

}  // namespace

std::shared_ptr<P2PCEConfig> P2PCEConfig::instance() {
    const std::lock_guard lock(instanceLock);
    // After release() a caller may still hold the object; going through the weak pointer finds
    // that one again. A new object with a new random first port is made only once nobody holds the
    // old one.
    ownReference = liveInstance.lock();
    if (!ownReference) {
        // The remainder is 0 to 15999, so the first port lies between 8000 and 23999.
        const auto firstPort =
            static_cast<std::uint16_t>(lowestPort + quib::sys::random<std::uint32_t>() % firstPortRange);
        liveInstance = ownReference = std::make_shared<P2PCEConfig>(firstPort);
    }
    return ownReference;
}

void P2PCEConfig::release() {
    const std::lock_guard lock(instanceLock);
    ownReference.reset();
}

std::uint16_t P2PCEConfig::nextPort() { return allocatePorts(1, false); }

std::uint16_t P2PCEConfig::allocatePorts(std::uint16_t count, bool even) {
    const std::lock_guard lock(lock_);
    // Moves to the next even number above the current one, even if that is even already: both 8000
    // and 8001 give 8002.
    if (even) nextPort_ = (nextPort_ | 1) + 1;
    // A block has to end at 65535 or below. With nextPort_ at 65534 and a count of 3 it would end
    // at 65536, so dealing starts again at 8000, which is even and so suits an even request too.
    if (nextPort_ + count - 1 > highestPort) nextPort_ = lowestPort;
    const auto first = static_cast<std::uint16_t>(nextPort_);
    nextPort_ += count;
    return first;
}

std::vector<P2PCEChannelSpec> P2PCEConfig::buildLocalChannelSpecs(P2PCECandidateMode mode, bool useRelay,
                                                                  const std::string& relayToken,
                                                                  const std::string& relayServer,
                                                                  std::uint16_t relayPort) {
    using enum P2PCECandidateMode;
    std::vector<P2PCEChannelSpec> specs;
    if (mode == direct_only || mode == direct_and_relay) {
        specs.push_back({.type = PCT_localUdp, .serverHost = getLocalIpAddress()});
        specs.push_back({.type = PCT_Stun, .serverHost = defaultStunServer, .serverPort = defaultStunPort});
    }
    if (mode == relay_only || mode == direct_and_relay) {
        // Server and port fall back to their defaults independently: an empty name or a zero port
        // replaces just that one value.
        specs.push_back({.type = PCT_RelayTcp,
                         .serverHost = relayServer.empty() ? defaultRelayServer : relayServer,
                         .serverPort = relayPort != 0 ? relayPort : defaultRelayPort,
                         .relayToken = relayToken,
                         .relayInfo = useRelay ? P2PCERelayInfo::allocate_and_open : P2PCERelayInfo::none});
    }
    return specs;
}

std::string getLocalIpAddress() {
    const auto address = p2p::interface_address();
    return address ? addressToText({*address, 0}) : "127.0.0.1";
}
