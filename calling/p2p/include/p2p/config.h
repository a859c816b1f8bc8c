#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/channel_records.h"

/// Which local channels are gathered.
enum class P2PCECandidateMode : std::uint32_t { relay_only = 0, direct_only = 1, direct_and_relay = 2 };

/// The engine's default servers and the counter that its local ports come from. Any thread may use it.
class P2PCEConfig {
public:
    /// The one configuration of the process, created on first use.
    static std::shared_ptr<P2PCEConfig> instance();
    /// Drops the process's own reference. The configuration lives on, and stays the only one, while others hold it.
    static void release();

    explicit P2PCEConfig(std::uint16_t firstPort) : nextPort_(firstPort) {}

    std::uint16_t nextPort();
    /// The first of `count` consecutive ports; with `even`, an even one.
    std::uint16_t allocatePorts(std::uint16_t count, bool even);

    /// The host, STUN and relay descriptions that `mode` asks for. An empty server or port 0 takes the default relay's.
    static std::vector<P2PCEChannelSpec> buildLocalChannelSpecs(P2PCECandidateMode mode, bool useRelay,
                                                                const std::string& relayToken,
                                                                const std::string& relayServer,
                                                                std::uint16_t relayPort);

private:
    std::mutex lock_;
    std::uint32_t nextPort_;
};

/// The machine's IPv4 address as dotted text; "127.0.0.1" when it has no other.
std::string getLocalIpAddress();
