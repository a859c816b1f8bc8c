/*
 * Decides which network channels each service of a stream should gather, and allocates a relay
 * first when this end has to provide one. A request from the RTP service starts the work, while
 * one from the RTCP service only waits for its outcome. The allocation's answer arrives on the
 * network thread, fills the channel lists of both components and sets `detected_`; `processResult`
 * then posts an event to each service that has asked. All of this state is shared between threads
 * and guarded by `mutex_`, which the private steps expect to be held already.
 */
#include "rtp_helper.h"

#include <utility>

#include "events.h"
#include "network_config.h"
#include "p2p/stun_client.h"
#include "quib/sys/system_info.h"

namespace rm_network {

namespace {

constexpr std::size_t credential_length = 8;
constexpr std::int32_t allocation_error = 1;

// The tid and the password come from two separate UUIDs, so the tid, which is logged and shown to
// the peer, does not give away the password.
void SetUID(P2PCEChannelSpec& channel) {
    channel.tid = quib::sys::create_uuid().substr(0, credential_length);
    channel.password = quib::sys::create_uuid().substr(0, credential_length);
    logger("rtp_helper::SetUID").status("in=%s", channel.tid.c_str());
}

/// RTP takes the even port, RTCP the one after it.
std::uint16_t allocate_port_pair() { return P2PCEConfig::instance()->allocatePorts(2, true); }

void use_server(P2PCEChannelSpec& channel, const host_port& server) {
    channel.serverHost = server.address;
    channel.serverPort = server.port;
}

void log_profile(scribo::writer log, const char* name, const peer_profile& profile) {
    log.status("%s ice_version_=%u, is_callee_=%d, nat_type_=%u", name, profile.ice_version_, profile.is_callee_,
               profile.nat_type_);
}

}  // namespace

rtp_helper::rtp_helper(quib::sf::event_queue& rtp_service, quib::sf::event_queue& rtcp_service,
                       connection_params params)
    : params_(std::move(params)),
      allocate_relay_(!params_.local_profile_.is_callee_ || params_.local_profile_.ice_version_ == rm_network_no_ice),
      rtp_{"rtp", &rtp_service},
      rtcp_{"rtcp", &rtcp_service} {
    constexpr auto log = logger("rtp_helper::rtp_helper");
    HostProfile& host = params_.host;
    log.status("HostProfile relay_vip_=%s:%d, stun_vip_=%s:%d, local_ip_=%s", host.relay_vip_.address.c_str(),
               host.relay_vip_.port, host.stun_vip_.address.c_str(), host.stun_vip_.port, host.local_ip_.c_str());
    // Replaces the configured relay name with the address and port to use now. The rest of the
    // helper works with this copy, even if the shared configuration later moves on to another
    // relay.
    host.relay_vip_ = network_config::instance().get_relay_address(host.relay_vip_.address);
    log.status("HostProfile updated relay ip=%s port=%d", host.relay_vip_.address.c_str(), host.relay_vip_.port);

    log_profile(log, "local_profile_", params_.local_profile_);
    log_profile(log, "remote_profile_", params_.remote_profile_);
    log.status("callee=%d, remote ice=%d, allocate relay=%d", params_.local_profile_.is_callee_,
               params_.local_profile_.ice_version_, allocate_relay_);
    log.status("proxy type=%d, address=%s, port=%d, user=%s", params_.proxy.type, params_.proxy.address.c_str(),
               params_.proxy.port, params_.proxy.user.c_str());
    if (network_config::force_relay()) {
        log.status("Forcing to use only relay");
        host.candidate_mode = P2PCECandidateMode::relay_only;
    }
}

// Ends in one of three ways: a request is already waiting, so nothing new is started; this end
// does not own the relay, so the lists are built at once; or an allocation begins and
// `onLocalConnectInfo` finishes the job later. `processResult` is called in each case but posts
// nothing until `detected_` is set.
void rtp_helper::buildRtp(milliseconds timeout, bool remote_ice) {
    constexpr auto log = logger("rtp_helper::buildRtp");
    const std::lock_guard lock(mutex_);
    log.status("timeout=%d, remote_ice=%d", static_cast<int>(timeout.count()), remote_ice);
    log.status("rtp_detected_=%d, rtcp_detected_=%d", rtp_.waiting, rtcp_.waiting);
    if (!rtp_.service) return;
    // A peer without ICE cannot be left to bring a relay, so the callee allocates one after all.
    // Once true, the flag stays true.
    allocate_relay_ = allocate_relay_ || !remote_ice;

    if (std::exchange(rtp_.waiting, true)) {
        log.status("relay detection over; report results for handle=%p", static_cast<void*>(rtp_.service));
    } else if (!allocate_relay_) {
        log.status("not the relay owner; skip allocation of relay ports");
        detected_ = true;
        // The peer allocates, so only the relay's known address is noted here, for use in the
        // channels that `buildICE` makes.
        rtp_.tcp_relay = rtcp_.tcp_relay = params_.host.relay_vip_;
        buildChannelLists(false);
    } else if (!startAllocation(timeout)) {
        log.error("initConnection failed; report error results");
        detected_ = true;
    }
    processResult();
}

void rtp_helper::buildRtcp(milliseconds timeout) {
    constexpr auto log = logger("rtp_helper::buildRtcp");
    const std::lock_guard lock(mutex_);
    log.status("timeout=%d", static_cast<int>(timeout.count()));
    log.status("type=RTCP");
    // Starts nothing by itself. If the outcome is already known, the answer is posted at once;
    // otherwise it goes out when the RTP side's work ends.
    rtcp_.waiting = true;
    processResult();
}

void rtp_helper::close() {
    std::unique_lock lock(mutex_);
    // Without a service, `processResult` skips the component, and a later `buildRtp` returns
    // early. Both services share this helper, so when either of them closes it, the other gets no
    // more results either.
    rtp_.service = rtcp_.service = nullptr;
    // Taking the pointer out under the lock lets just one caller close the allocation; a second
    // call finds it empty.
    const auto allocation = std::move(allocation_);
    // Closing waits for the network thread, which may be waiting for the mutex.
    lock.unlock();
    if (allocation) allocation->close();
}

bool rtp_helper::startAllocation(milliseconds timeout) {
    P2PCEChannelSpec channel{.type = PCT_RelayTcp,
                             .proxy = params_.proxy,
                             .relayToken = params_.local_profile_.relay_token_,
                             .relayInfo = P2PCERelayInfo::allocate};
    use_server(channel, params_.host.relay_vip_);

    bool ok = true;
    allocation_ = std::make_unique<P2PCEConnection>();
    allocation_->setCallback(this);
    allocation_->initialize({channel}, ok);
    // The connection takes whole seconds and the timeout is rounded down, so 2500 ms becomes 2 s
    // and anything under 1000 ms becomes 0. The caller holds `mutex_`, so a result from the
    // network thread waits until `buildRtp` is done.
    allocation_->startLocalConnectInfo(std::chrono::floor<std::chrono::seconds>(timeout), ok);
    return ok;
}

void rtp_helper::onLocalConnectInfo(bool success, const std::vector<P2PCEConnInfo>& candidates) {
    logger("rtp_helper::onLocalConnectInfo").status("result=%d", success);
    const std::lock_guard lock(mutex_);
    detected_ = true;
    // Success with an empty list is treated as a failure, since there is no address to hand out.
    // Only the first candidate is used.
    if (success && !candidates.empty()) {
        onAllocated(candidates.front());
    } else {
        onAllocationFailed();
    }
    processResult();
}

void rtp_helper::onAllocated(const P2PCEConnInfo& allocation) {
    constexpr auto log = logger("rtp_helper::onLocalConnectInfo");
    const host_port& relay = params_.host.relay_vip_;
    log.status("allocated at relay %s:%d", relay.address.c_str(), relay.port);
    log.status("saving port information %d", relay.port);
    network_config::instance().save_relay_port(relay.port);

    // One allocation serves both components. With host H, port 50000 and a relay on port 443, both
    // get H:443 for TCP, while RTP gets H:50000 and RTCP H:50001 for UDP.
    rtp_.tcp_relay = rtcp_.tcp_relay = {allocation.host, relay.port};
    rtp_.udp_relay = {allocation.host, allocation.port};
    rtcp_.udp_relay = {allocation.host, static_cast<std::uint16_t>(allocation.port + 1)};
    buildChannelLists(true);
}

void rtp_helper::onAllocationFailed() {
    constexpr auto log = logger("rtp_helper::onLocalConnectInfo");
    const host_port& relay = params_.host.relay_vip_;
    log.error("no allocation at relay %s:%d, list=Empty", relay.address.c_str(), relay.port);
    log.status("calling rotate_relay_ports");
    // Moves the shared configuration on for streams created later; this helper keeps the address
    // it has.
    network_config::instance().rotate_relay_address(relay);

    // With a forced relay there is nothing to fall back on, so both services are told of the
    // failure. Otherwise the stream goes on with direct channels only.
    allocation_failed_ = network_config::force_relay();
    if (allocation_failed_) return;
    log.status("updating host profile to use non relay connection");
    params_.host.candidate_mode = P2PCECandidateMode::direct_only;
    buildChannelLists(false);
}

// The two lists differ only in their ports.
void rtp_helper::buildChannelLists(bool relay_allowed) {
    const bool ice = params_.remote_profile_.ice_version_ != rm_network_no_ice;
    logger("rtp_helper::buildChannelLists")
        .status(ice ? "remote end supports ice gathering all canditates" : "remote destination doesnt support ICE");
    // Each channel is stored twice, first as RTP's and then, with another local port, as RTCP's,
    // so the two copies share their tid and password. A direct channel on port 40000 gives RTCP
    // 40001; a relayed one takes the two UDP ports of the allocation instead.
    for (P2PCEChannelSpec& channel : ice ? buildICE(relay_allowed) : buildNonICE(relay_allowed)) {
        const bool relayed = channel.type == PCT_RelayTcp;
        channel.proxy = params_.proxy;
        if (relayed) channel.localPort = rtp_.udp_relay.port;
        rtp_.channels.push_back(channel);
        channel.localPort = relayed ? rtcp_.udp_relay.port : channel.localPort + 1;
        rtcp_.channels.push_back(channel);
    }
}

std::vector<P2PCEChannelSpec> rtp_helper::buildICE(bool relay_allowed) const {
    constexpr auto log = logger("rtp_helper::buildICE");
    const HostProfile& host = params_.host;
    auto channels =
        P2PCEConfig::buildLocalChannelSpecs(host.candidate_mode, relay_allowed, params_.local_profile_.relay_token_,
                                            rtp_.tcp_relay.address, rtp_.tcp_relay.port);
    for (P2PCEChannelSpec& channel : channels) {
        SetUID(channel);
        log.status("un=%s", channel.tid.c_str());
        log.status("local ip=%s", host.local_ip_.c_str());
        // A loopback address would be of no use to the peer, so the channel's `localHost` is then
        // left as it was.
        if (host.local_ip_ != "127.0.0.1") channel.localHost = host.local_ip_;
        // Each direct channel reserves its own pair; RTCP's half is filled in by
        // `buildChannelLists`.
        if (isDirect(channel.type)) channel.localPort = allocate_port_pair();
        if (channel.type == PCT_Stun) use_server(channel, host.stun_vip_);
        if (channel.type == PCT_RelayTcp && relay_allowed) channel.relayInfo = P2PCERelayInfo::open;
    }
    return channels;
}

// Without checks the peer sends to one address on trust, so the kind of NAT decides what is worth offering.
std::vector<P2PCEChannelSpec> rtp_helper::buildNonICE(bool relay_allowed) const {
    const HostProfile& host = params_.host;
    const peer_profile& local = params_.local_profile_;
    const std::uint16_t port = allocate_port_pair();
    logger("rtp_helper::buildNonICE").status("local ip=%s", host.local_ip_.c_str());
    // Forcing the relay overrides the measured NAT type, so that the branches below treat this end
    // as blocked.
    const std::int64_t nat = network_config::force_relay() ? std::int64_t{PNT_Blocked} : local.nat_type_;

    std::vector<P2PCEChannelSpec> channels;
    if (nat == PNT_None) {
        channels.push_back({.type = PCT_localUdp, .localPort = port});
    } else if (nat <= PNT_PortRestrictedCone) {
        use_server(channels.emplace_back(P2PCEChannelSpec{.type = PCT_Stun, .localPort = port}), host.stun_vip_);
    }
    // `relay_allowed` is true only after an allocation, which has set `rtp_.tcp_relay` by then.
    if (nat != PNT_None && relay_allowed) {
        channels.push_back({.type = PCT_RelayTcp,
                            .relayToken = local.relay_token_,
                            .relayInfo = local.is_callee_ ? P2PCERelayInfo::none : P2PCERelayInfo::open});
        use_server(channels.back(), rtp_.tcp_relay);
    }
    for (P2PCEChannelSpec& channel : channels) {
        SetUID(channel);
        channel.localHost = host.local_ip_;
    }
    return channels;
}

void rtp_helper::processResult() {
    constexpr auto log = logger("rtp_helper::processResult");
    for (component_state* state : {&rtp_, &rtcp_}) {
        // The order of the tests matters: `waiting` is cleared only when an answer can really be
        // posted, so a request made too early stays pending. It also means that each request is
        // answered once.
        if (!detected_ || !state->service || !std::exchange(state->waiting, false)) continue;
        void* const handle = state->service;
        if (allocation_failed_) {
            log.status("reporting error for %s=%p, error=%d", state->name, handle, allocation_error);
            state->service->post(fsm::event::build_channel_fail{.text = "timeout", .code = allocation_error});
            continue;
        }
        log.status("reporting channel info for %s=%p, tcp=%s:%d, udp=%s:%d", state->name, handle,
                   state->tcp_relay.address.c_str(), state->tcp_relay.port, state->udp_relay.address.c_str(),
                   state->udp_relay.port);
        state->service->post(fsm::event::build_channel_ok{.channels = state->channels});
    }
}

}  // namespace rm_network
