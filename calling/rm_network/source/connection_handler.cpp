/*
 * Sits between the service's state machine and one engine connection. The machine calls
 * `startDetection`, then `connect`, and gets each outcome back as a posted event, whether the
 * engine fails at once or answers later through a callback. Packets and channel status bypass the
 * machine and go to the owner's callbacks directly. `open_` gates both directions: it is set once
 * the engine is initialized and cleared by `close`, after which callbacks are dropped and `send`
 * returns 0.
 */
#include "connection_handler.h"

#include <algorithm>

#include "events.h"
#include "quib/text.h"

namespace rm_network {

namespace {

constexpr std::int32_t send_buffer_size = 4096;
constexpr std::int32_t video_send_buffer_size = 65536;
/// The system charges each packet a kilobyte or more on top of its length, and a key frame arrives as one burst.
constexpr std::int32_t receive_buffer_size = 65536;
constexpr std::int32_t video_receive_buffer_size = 262144;

constexpr std::int32_t channel_status_key = 801;
constexpr std::int32_t active_channel_key = 802;

// For audio and video the component picks the RTP or RTCP name. Other kinds are taken as the
// engine's own number, and the component then plays no part.
P2PCEConnectionName content_type(std::uint32_t media_kind, rm_network_component_number component) {
    using enum P2PCEConnectionName;
    if (media_kind == rm_network_audio) return component == rm_network_rtp ? audio_rtp : audio_rtcp;
    if (media_kind == rm_network_video) return component == rm_network_rtp ? video_rtp : video_rtcp;
    return static_cast<P2PCEConnectionName>(media_kind);
}

/// By channel type.
constexpr struct {
    // `channelStatus` indexes this table with the endpoint's type unchecked, so the rows must
    // follow the order of `P2PCEChannelType`.
    const char* name;
    rm_network_channel_kind kind;
} channel_types[] = {
    {"LocalUdp", rm_network_channel_host},      {"LocalTcp", rm_network_channel_other},
    {"Stun", rm_network_channel_stun},          {"TurnUdp", rm_network_channel_other},
    {"TurnTcp", rm_network_channel_other},      {"RelayTcp", rm_network_channel_relay_tcp},
    {"RelayUdp", rm_network_channel_relay_udp},
};

// The result points into `records` and is good only until that vector changes. It is null when no
// record has the type.
template <class Record>
const Record* first_of_type(const std::vector<Record>& records, P2PCEChannelType type) {
    const auto found = std::ranges::find(records, type, &Record::type);
    return found == records.end() ? nullptr : &*found;
}

}  // namespace

connection_handler::connection_handler(quib::sf::system& host, rm_network_component_number component,
                                       std::uint32_t media_kind, std::string keep_alive_payload)
    : system_(host),
      component_(component),
      content_type_(content_type(media_kind, component)),
      keep_alive_payload_(std::move(keep_alive_payload)) {
    logger("connection_handler::connection_handler").status("content_type=%d", static_cast<int>(content_type_));
}

void connection_handler::startDetection(std::vector<P2PCEChannelSpec> channels, milliseconds timeout) {
    constexpr auto log = logger("connection_handler::startDetection");
    // Only video RTP gets the large buffers; video RTCP is given the same sizes as audio.
    const bool video = content_type_ == P2PCEConnectionName::video_rtp;
    const std::int32_t receive_size = video ? video_receive_buffer_size : receive_buffer_size;
    const std::int32_t send_size = video ? video_send_buffer_size : send_buffer_size;
    log.status("setting delay=%d, recv-buf-size=%d, send-buf-size=%d", 0, receive_size, send_size);
    // Kept as a member because `pathOf` later looks up the relay's server and ports here.
    channels_ = std::move(channels);
    for (P2PCEChannelSpec& channel : channels_) {
        channel.recvBufferSize = receive_size;
        channel.sendBufferSize = send_size;
    }

    bool ok = true;
    connection_.setCallback(this);
    connection_.initialize(channels_, ok);
    connection_.setConnectionName(content_type_);
    // Must come before detection starts: `onLocalConnectInfo` drops its result while `open_` is
    // false, and the machine would then get neither `detect_ok` nor `detect_fail`.
    open_ = ok;
    // The engine takes whole seconds and the rest is cut off: 2500 ms becomes 2 s, and anything
    // below 1000 ms becomes 0.
    connection_.startLocalConnectInfo(std::chrono::floor<std::chrono::seconds>(timeout), ok);
    if (ok) return;
    log.error("error=%d", ok);
    system_.post(fsm::event::detect_fail{});
}

void connection_handler::connect(const std::vector<P2PCEConnInfo>& remotes, bool ice, milliseconds timeout,
                                 const P2PCEPeerMedia& media) {
    constexpr auto log = logger("connection_handler::connect");
    {
        // The machine's thread writes `remotes_` here while `channelStatus` may be reading it on
        // the network thread. The lock ends before the engine is called.
        const std::lock_guard lock(remotes_mutex_);
        remotes_ = remotes;
    }
    // Set ahead of the engine's `connect`, since `onConnect` reads it on another thread and may
    // run before this method returns.
    checked_ = ice;
    bool ok = true;
    connection_.connect(remotes, std::chrono::floor<std::chrono::seconds>(timeout), ice, ok, media);
    if (ok) return log.status("connect called successfuly");
    log.error("posting connect error=%d", ok);
    system_.post(fsm::event::connect_fail{.text = "UNKNOWN", .code = rm_network_connect_unknown});
}

int connection_handler::send(p2p::byte_view packet) {
    if (!open_) return 0;
    // The plain read spares most packets the costlier exchange. The exchange then lets just one of
    // several sending threads see the flag set, so one mark yields one keep-alive.
    if (keep_alive_due_ && keep_alive_due_.exchange(false)) sendKeepAliveNow();
    return connection_.sendData(packet);
}

void connection_handler::sendKeepAliveNow() {
    // An empty payload means that no keep-alive is sent at all.
    if (open_ && !keep_alive_payload_.empty()) connection_.sendKeepAlive(p2p::as_bytes(keep_alive_payload_));
}

void connection_handler::close() {
    // The exchange lets only the first call through, so the destructor may call this again. The
    // flag falls before the engine closes, and callbacks that arrive meanwhile are already
    // ignored.
    if (open_.exchange(false)) connection_.close();
}

bool connection_handler::stillOpen(scribo::writer log) const {
    if (open_) return true;
    log.status("system_ null; ignoring callback");
    return false;
}

void connection_handler::onLocalConnectInfo(bool success, const std::vector<P2PCEConnInfo>& candidates) {
    constexpr auto log = logger("connection_handler::onLocalConnectInfo");
    log.status("result=%d", success);
    if (!stillOpen(log)) return;
    if (!success) {
        log.error("posting detect error");
        return system_.post(fsm::event::detect_fail{});
    }
    // Stored before the event is posted. `locals_` is touched only in engine callbacks, so unlike
    // `remotes_` it has no lock.
    locals_ = candidates;
    log.status("submitting detect ok");
    system_.post(fsm::event::detect_ok{.endpoints = candidates});
}

void connection_handler::onConnect(P2PCEConnectResult result) {
    constexpr auto log = logger("connection_handler::onConnect");
    if (!stillOpen(log)) return;
    log.status("result=%d", static_cast<int>(result));
    if (result == P2PCEConnectResult::connected) {
        // A peer without checks sends as soon as it has our address. Our NAT lets its packets in only once ours have
        // gone out, and a masquerade would otherwise give its early packet the port that our media then lack.
        if (!checked_) sendKeepAliveNow();
        log.status("posting connect success");
        return system_.post(fsm::event::connect_ok{});
    }
    // Any result other than `connected` reaches the machine as a timeout; the actual value appears
    // only in the log.
    log.error("posting connect error=%d", static_cast<int>(result));
    system_.post(fsm::event::connect_fail{.text = "TIMEOUT", .code = rm_network_connect_timeout});
}

void connection_handler::onData(p2p::byte_view data) {
    // Points at the engine's bytes without copying them, so a receiver that needs them after its
    // callback has to make its own copy.
    const rm_network_buffer packet{static_cast<std::int32_t>(data.size()), data.data()};
    if (open_) system_.fire_callbacks(rm_network_cb_data, &packet);
}

// Works out both ends of a channel for reporting. Whatever is unknown keeps the loopback address
// and port 0 from `path`.
connection_handler::path connection_handler::pathOf(P2PCEChannelType type) {
    const std::lock_guard lock(remotes_mutex_);
    path found;
    if (isDirect(type)) {
        if (const auto* local = first_of_type(locals_, type)) found.local = {local->host, local->port};
        if (const auto* remote = first_of_type(remotes_, type)) found.destination = {remote->host, remote->port};
    } else if (const auto* own = first_of_type(channels_, PCT_RelayTcp)) {
        // On a relay channel both ends are shown as the relay. The address comes from our relay
        // channel's specification, with `localPort` as the port for relay over UDP and
        // `serverPort` otherwise.
        found.local = {own->serverHost, type == PCT_RelayUdp ? own->localPort : own->serverPort};
        const auto* peers = first_of_type(remotes_, PCT_RelayTcp);
        // A relay named by the peer takes precedence, unless its port is 0.
        if (peers && peers->port != 0) found.local = {peers->host, peers->port};
        found.destination = found.local;
    }
    return found;
}

void connection_handler::channelStatus(int, const P2PCEConnInfo& endpoint, bool connected, bool active) {
    constexpr auto log = logger("connection_handler::channelStatus");
    if (!open_) return;
    const auto [local, destination] = pathOf(endpoint.type);
    const auto [name, kind] = channel_types[endpoint.type];

    const std::string text = quib::format(
        "comp=%d\nchannel=%d\nlocal_ip=%s\nlocal_port=%d\ndest_ip=%s\ndest_port=%d\nactive=%d\nconnected=%d\n",
        component_, kind, local.address.c_str(), local.port, destination.address.c_str(), destination.port, active,
        connected);
    log.status("reporting connect information %s", text.c_str());
    callstat_addstats(system_.callstat(), channel_status_key, text.c_str());
    // Only RTP names the active channel, so the RTCP handler cannot overwrite the value under the
    // same key.
    if (connected && active && component_ == rm_network_rtp) {
        log.status("reporting active connection information %s", name);
        callstat_replacestats(system_.callstat(), active_channel_key, name);
    }

    // The strings refer to `local` and `destination` above, so the record must not be kept beyond
    // this call.
    const rm_network_comp_status status{component_,
                                        kind,
                                        vokla::to_counted_string(local.address),
                                        local.port,
                                        vokla::to_counted_string(destination.address),
                                        destination.port,
                                        active,
                                        connected};
    system_.fire_callbacks(rm_network_cb_component_status, &status);
}

}  // namespace rm_network
