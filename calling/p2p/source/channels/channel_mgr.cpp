#include "channels/channel_mgr.h"

#include <utility>

#include "channels/udp_channels.h"
#include "p2p/config.h"
#include "relay/relay_channel.h"

using namespace std::chrono_literals;
using p2p::logger;
using p2p::name_of;

namespace {

constexpr scribo::writer gatherLog = logger("P2PCEChannelMgr::startLocalConnectInfo");
constexpr scribo::writer connectLog = logger("P2PCEChannelMgr::connect");

/// A connection whose servers are on this machine has no business on its outside interfaces.
std::string defaultLocalHost(const std::vector<P2PCEChannelSpec>& specs) {
    constexpr std::uint32_t loopbackNetwork = 127;
    const bool loopback = std::ranges::any_of(specs, [](const P2PCEChannelSpec& spec) {
        const auto server = dottedToAddress(spec.serverHost, spec.serverPort);
        return spec.type == PCT_Stun && server && server->ip >> 24 == loopbackNetwork;
    });
    return loopback ? "127.0.0.1" : getLocalIpAddress();
}

std::unique_ptr<P2PCEChannelBase> makeChannel(P2PCEChannelContext context) {
    switch (context.local.type) {
        case PCT_localUdp: return std::make_unique<P2PCELocalUdpChannel>(std::move(context));
        case PCT_Stun: return std::make_unique<P2PCEStunChannel>(std::move(context));
        default: return std::make_unique<P2PCERelayChannel>(std::move(context));
    }
}

}  // namespace

P2PCEChannelMgr::P2PCEChannelMgr(IP2PCEConnectionCB* callback, std::vector<P2PCEChannelSpec> specs)
    : callback_(callback), specs_(std::move(specs)) {}

P2PCEChannelMgr::~P2PCEChannelMgr() { netManager_.shutdown(); }

void P2PCEChannelMgr::setConnectionName(P2PCEConnectionName name) {
    const std::lock_guard lock(lock_);
    name_ = name;
    for (const Entry& entry : entries_) entry.channel->setConnectionName(name);
}

void P2PCEChannelMgr::startLocalConnectInfo(std::chrono::seconds timeout) {
    gatherLog.status("%s - timeout=%d", name(), static_cast<int>(timeout.count()));
    const std::lock_guard lock(lock_);
    gatherRequest_ = timeout;
    netManager_.startTimer(P2PCENetManager::soon, requestTimer_);
}

void P2PCEChannelMgr::connect(P2PCEConnectRequest request) {
    connectLog.status("%s - conns=%zu,timeout=%d, disableIce=%d, remoteIceVersion=%d", name(), request.remotes.size(),
                      static_cast<int>(request.timeout.count()), request.ice, request.remoteIceVersion);
    const std::lock_guard lock(lock_);
    connectRequest_ = std::move(request);
    netManager_.startTimer(P2PCENetManager::soon, requestTimer_);
}

int P2PCEChannelMgr::sendData(p2p::byte_view data) {
    if (P2PCEChannelBase* channel = activeChannel_) return channel->sendData(data);
    logger("P2PCEChannelMgr::sendData").status("%s - **** Error ***** m_ActiveChannelID=%d", name(), noChannel);
    return 0;
}

void P2PCEChannelMgr::sendKeepAlive(p2p::byte_view data) {
    const std::lock_guard lock(lock_);
    for (const Entry& entry : entries_) {
        if (entry.status != Status::available) continue;
        entry.channel->sendData(data);
        logger("P2PCEChannelMgr::sendKeepAlive")
            .status("%s - %s Sent keep alive packet", name(), name_of(entry.endpoint.type));
    }
}

void P2PCEChannelMgr::close() {
    callback_ = nullptr;
    netManager_.shutdown();
    const std::lock_guard lock(lock_);
    for (const Entry& entry : entries_) entry.channel->close();
}

void P2PCEChannelMgr::serveRequests() {
    std::unique_lock lock(lock_);
    const auto gatherTimeout = std::exchange(gatherRequest_, std::nullopt);
    const auto request = std::exchange(connectRequest_, std::nullopt);
    lock.unlock();
    if (gatherTimeout) gather(*gatherTimeout);
    if (request) connectChannels(*request);
}

void P2PCEChannelMgr::setDeadline(std::chrono::seconds timeout) {
    if (timeout > 0s) return netManager_.startTimer(timeout, deadline_);
    netManager_.stopTimer(deadline_);
}

void P2PCEChannelMgr::onDeadline() {
    constexpr scribo::writer log = logger("P2PCEChannelMgr::on_timer_event");
    if (std::exchange(connecting_, false)) {
        log.status("%s - calling onConnect TIMEOUT", name());
        if (IP2PCEConnectionCB* callback = callback_) callback->onConnect(P2PCEConnectResult::timeout);
    } else if (gathering_) {
        log.status("%s - Calling onLocalConnectInfo with available interfaces count=%zu", name(),
                   availableEndpoints_.size());
        finishGathering();
    }
}

void P2PCEChannelMgr::gather(std::chrono::seconds timeout) {
    gathering_ = true;
    setDeadline(timeout);
    const std::size_t first = entries_.size();
    const std::string defaultHost = defaultLocalHost(specs_);
    for (const P2PCEChannelSpec& spec : specs_) addChannels(spec, defaultHost);

    // Only now, because a channel may report at once and the last report ends the gathering.
    for (std::size_t index = first; index < entries_.size(); ++index) entries_[index].channel->detectConnectionInfo();
    if (entries_.empty()) finishGathering();
}

void P2PCEChannelMgr::addChannels(const P2PCEChannelSpec& spec, const std::string& defaultHost) {
    const P2PCEConnInfo endpoint{.host = spec.localHost.empty() ? defaultHost : spec.localHost,
                                 .port = spec.localPort != 0 ? spec.localPort : P2PCEConfig::instance()->nextPort(),
                                 .relayInfo = spec.relayInfo};
    if (spec.type == PCT_localUdp) return addChannel(spec, endpoint, PCT_localUdp, "PCT_localUdp");
    if (spec.type == PCT_Stun) return addChannel(spec, endpoint, PCT_Stun, "PCT_Stun");
    if (spec.type != PCT_RelayTcp) return;
    if (spec.relayInfo == P2PCERelayInfo::allocate) return addChannel(spec, endpoint, PCT_RelayTcp, "PCT_RelayTcpTcp");
    if (spec.proxy.type == VOKLA_PROXY_NONE) addChannel(spec, endpoint, PCT_RelayUdp, "PCT_RelayUdp");
    addChannel(spec, endpoint, PCT_RelayTcp, "PCT_RelayTcp");
}

void P2PCEChannelMgr::addChannel(P2PCEChannelSpec spec, P2PCEConnInfo endpoint, P2PCEChannelType type,
                                 const char* label) {
    gatherLog.status("%s - %s, Host=<%s>, Port =<%d>\n", name(), label, endpoint.host.c_str(), endpoint.port);
    spec.type = endpoint.type = type;
    auto channel = makeChannel({std::move(spec), endpoint, static_cast<int>(entries_.size()), *this, netManager_});
    const std::lock_guard lock(lock_);
    channel->setConnectionName(name_);
    entries_.push_back({std::move(channel), std::move(endpoint)});
}

void P2PCEChannelMgr::onInfoDetected(int index, const P2PCEConnInfo* endpoint, bool success) {
    constexpr scribo::writer log = logger("P2PCEChannelMgr::onInfoDetected");
    Entry& entry = entries_[index];
    const P2PCEConnInfo found = endpoint ? *endpoint : P2PCEConnInfo{};
    log.status("result = %d, ChannelID = %d:%s:%s, Host=<%s>, Port =%d, Tid =<%s>, SessionID = <%s>\n", success, index,
               name(), endpoint ? name_of(found.type) : "", found.host.c_str(), found.port, found.tid.c_str(),
               found.sessionID.c_str());
    log.status(success ? "%s - %s Setting AVAILABLE" : "%s - %s Setting NOT_AVAILABLE", name(),
               name_of(entry.endpoint.type));

    const bool onlyJoins = isRelay(found.type) && found.relayInfo == P2PCERelayInfo::none;
    if (success && !onlyJoins) availableEndpoints_.push_back(found);
    {
        const std::lock_guard lock(lock_);
        if (success) entry.endpoint = found;
        entry.status = success ? Status::available : Status::notAvailable;
    }

    if (std::ranges::count(entries_, Status::unreported, &Entry::status) > 0) return;
    if (!gathering_) return log.status("%s - onLocalConnectInfo already reported", name());
    log.status("%s - Calling onLocalConnectInfo callback", name());
    finishGathering();
}

void P2PCEChannelMgr::finishGathering() {
    gathering_ = false;
    if (!connecting_) netManager_.stopTimer(deadline_);
    const bool usable = std::ranges::count(entries_, Status::available, &Entry::status) > 0;
    if (IP2PCEConnectionCB* callback = callback_) callback->onLocalConnectInfo(usable, availableEndpoints_);
}

void P2PCEChannelMgr::connectChannels(const P2PCEConnectRequest& request) {
    connecting_ = true;
    setDeadline(request.timeout);
    for (int index = 0; const P2PCEConnInfo& remote : request.remotes) {
        connectLog.status("%s - %s remoteindex:%i relayInfo=%d, remoteHost=%s:%d, tid=%s, sessionID=%s", name(),
                          name_of(remote.type), index++, static_cast<int>(remote.relayInfo), remote.host.c_str(),
                          remote.port, remote.tid.c_str(), remote.sessionID.c_str());
    }

    const Entry* only = request.ice ? nullptr : preferredWithoutIce(request.remotes);
    for (const Entry& entry : entries_) {
        if (request.ice ? entry.status != Status::available : &entry != only) continue;
        connectLog.status("%s - %s Attempting Connect Host=%s, Port=%d., DisableIce = %d, remoteIceVersion = %d\n",
                          name(), name_of(entry.endpoint.type), entry.endpoint.host.c_str(), entry.endpoint.port,
                          request.ice, request.remoteIceVersion);
        entry.channel->connect(request);
    }
}

// Nothing will be checked, so the channel that is surest to get through goes first, of those that can get anywhere.
P2PCEChannelMgr::Entry* P2PCEChannelMgr::preferredWithoutIce(const std::vector<P2PCEConnInfo>& remotes) {
    static constexpr std::pair<const char*, std::optional<P2PCEChannelType>> searches[] = {
        {"RELAY UDP", PCT_RelayUdp}, {"RELAY TCP", PCT_RelayTcp}, {"STUN", PCT_Stun}, {"ANY", std::nullopt}};
    for (const auto& [label, type] : searches) {
        connectLog.status("%s - ICE disabled searching for %s channel", name(), label);
        for (Entry& entry : entries_)
            if (entry.status == Status::available && (!type || entry.endpoint.type == *type) &&
                entry.channel->canConnect(remotes))
                return &entry;
    }
    return nullptr;
}

void P2PCEChannelMgr::onConnected(int index, bool success) {
    constexpr scribo::writer log = logger("P2PCEChannelMgr::onConnected");
    const char* type = name_of(entries_[index].endpoint.type);
    const bool switching = activeIndex_ != noChannel && index != activeIndex_;
    if (!success || (switching && index > activeIndex_)) {
        log.status(success ? "%s - %s not the active connection" : "%s - %s Connect failed", name(), type);
        return reportStatus(index, success);
    }

    if (switching) {
        log.status("%s - %s - switch to %s", name(), name_of(entries_[activeIndex_].endpoint.type), type);
    } else {
        log.status("%s - %s - Success", name(), type);
    }
    activate(index);
    if (std::exchange(connecting_, false)) {
        netManager_.stopTimer(deadline_);
        if (IP2PCEConnectionCB* callback = callback_) callback->onConnect(P2PCEConnectResult::connected);
    } else if (!switching) {
        return log.status("%s - %s - Result already reported", name(), type);
    }
    reportStatus(index, true);
}

void P2PCEChannelMgr::activate(int index) {
    activeIndex_ = index;
    activeChannel_ = entries_[index].channel.get();
}

void P2PCEChannelMgr::reportStatus(int index, bool connected) {
    if (IP2PCEConnectionCB* callback = callback_)
        callback->channelStatus(index, entries_[index].endpoint, connected, index == activeIndex_);
}

void P2PCEChannelMgr::onData(int, p2p::byte_view data) {
    if (IP2PCEConnectionCB* callback = callback_) callback->onData(data);
}
