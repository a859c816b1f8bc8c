/*
 * Holds what the media streams share: up to two network services, for RTP and RTCP, and the mode,
 * codecs and remote description agreed with the peer. A derived stream calls create_rtp_service,
 * then discovery finds our addresses and connect applies the peer's description. Service callbacks
 * all arrive in on_network_event, which hands packets straight to the derived stream and posts the
 * rest to the owner's queue. In the other direction send_packet gives the engine's packets to the
 * matching service.
 */
#include "vokla_media/streams/media_stream.h"

#include <array>
#include <cstdlib>

namespace vokla {
namespace {

namespace rmnet = fsm::event::rmnet;

constexpr std::array<char, 12> keep_alive_payload{};
constexpr std::uint32_t keep_alive_period_ms = 25000;
// Used for the peer's profile, as nothing is known of its network when the service is created.
constexpr std::uint32_t unknown_nat_type = 7;
constexpr std::int32_t connection_id = 1;

/// Points into `remote`.
rm_network_remote_info to_remote_record(const media_connection_info& remote) {
    // Holds pointers to the address and attributes, so the description must stay unchanged until
    // the last call that uses the record.
    return {connection_id, {to_counted_string(remote.address), remote.port, remote.attributes.get_list()}};
}

/// What the peer's RTP may carry: what we offered or answered to receive, and what it did.
std::vector<std::uint8_t> payload_types(const codec_list& ours, const codec_list& theirs) {
    constexpr std::int32_t highest_payload_type = 127;
    std::vector<std::uint8_t> types;
    for (const codec_list* list : {&ours, &theirs}) {
        for (const codec_ptr& codec : list->codecs) {
            const std::int32_t type = codec->payload_type();
            // Types that do not fit RTP's seven bits are left out, and duplicates stay. Ours of 0
            // and 130 with theirs of 0 and 101 give 0, 0, 101.
            if (type >= 0 && type <= highest_payload_type) types.push_back(static_cast<std::uint8_t>(type));
        }
    }
    return types;
}

// Turns the library's record into our own types, so that it can be posted to the queue from inside
// the callback.
rmnet_connection_data copy_of(const rm_network_connection_info& report) {
    const rm_network_component& component = report.component;
    return {report.result != 0,
            to_string(report.error_text),
            {to_string(component.address), component.port, orsolo_extension_helper(component.attributes)}};
}

std::uint32_t network_media_kind(vokla_media_kind kind) {
    if (kind == vokla_media_audio) return rm_network_audio;
    return kind == vokla_media_video ? rm_network_video : rm_network_other_media;
}

}  // namespace

// Members are initialised in the order of their declaration, whatever is written here.
// send_codecs_ reads receive_codecs_, and compute_mode reads create_info_, so those two must be
// declared earlier. info.media must not be null, as compute_mode looks into it.
media_stream::media_stream(quib::sf::event_queue& owner, media_stream_create_info info, std::int32_t own_thread)
    : owner_(owner),
      create_info_(std::move(info)),
      receive_codecs_(to_protocol_media_type(get_media_type())),
      send_codecs_(receive_codecs_.media_type),
      own_thread_(own_thread),
      mode_(compute_mode(nullptr)) {}

// Applies the action to RTP first and then to RTCP, and skips a service that does not exist. For a
// stream without transport it does nothing.
template <class Action>
void media_stream::for_each_service(Action action) const {
    if (rtp_service_) action(rtp_service_->handle());
    if (rtcp_service_) action(rtcp_service_->handle());
}

// With no remote the switch runs on the local mode, and send only, receive only and send-receive
// each come back as they are. A remote of send only against a local receive only has no direction
// in common and gives inactive.
rmp_media_mode media_stream::compute_mode(const media_connection_info* remote) const {
    const rmp_media_mode local = to_protocol_media_mode(create_info_.media->direction);
    switch (remote != nullptr ? remote->mode : local) {
        case rmp_mode_send_only: return local == rmp_mode_receive_only ? rmp_mode_inactive : rmp_mode_send_only;
        case rmp_mode_receive_only: return sends(local) ? rmp_mode_inactive : rmp_mode_receive_only;
        case rmp_mode_send_receive: return receives(local) ? local : rmp_mode_inactive;
        default: return to_connection_info_mode(local);
    }
}

// The result borrows strings from create_info_ and the settings, so it is meant to be used at
// once, as create_rtp_service does. The role flag is !caller for us and caller for the peer, so
// the two profiles are always opposites.
tag_rm_network_create_info media_stream::network_parameters(bool caller) const {
    const media_stream_create_info& info = create_info_;
    const std::uint32_t ice_version = info.old_peer ? 0 : 1;
    return {
        .thread = static_cast<std::uint32_t>(own_thread_),
        .local_profile = {ice_version, !caller, to_counted_string(info.token),
                          static_cast<std::uint32_t>(info.nat_type)},
        .remote_profile = {ice_version, caller, {}, unknown_nat_type},
        .host_profile = {{to_counted_string(info.relay), info.relay_port},
                         {to_counted_string(info.stun), info.stun_port},
                         to_counted_string(info.local_ip),
                         info.force_relay ? rm_network_relay_only : rm_network_all_candidates},
        .proxy = settings().proxy.get_c_form(),
        .keep_alive = {{keep_alive_payload.size(), keep_alive_payload.data()}, keep_alive_period_ms},
        .media_kind = network_media_kind(get_media_type()),
        .statistics = info.statistics_handle,
    };
}

void media_stream::create_rtp_service(bool caller) {
    const tag_rm_network_create_info parameters = network_parameters(caller);
    // std::free releases only the struct that carries the two handles. The handles have an owner
    // of their own and are released with rm_network_release.
    const std::unique_ptr<rm_network_handles, void (*)(void*)> created(rm_network_create(&parameters), std::free);
    if (!created || created->rtp == nullptr) {
        quib::error_site(logger("vokla::media_stream::create_rtp_service")).raise("Unable to create RTP service");
    }
    const auto start = [this](rm_network_handle handle, bool is_rtcp) {
        // The callback is handed over before the service starts, so that early events find a
        // receiver.
        auto service = std::make_unique<rm_network_w>(
            handle, rm_network_w::functions{rm_network_release, rm_network_register_cb, rm_network_unregister_cb},
            [this, is_rtcp](int code, void* data) { on_network_event(is_rtcp, code, data); });
        rm_network_start(handle);
        return service;
    };
    // Should the first service fail, the second must not be left behind.
    std::unique_ptr<rm_network::service, bool (*)(rm_network_handle)> rtcp(created->rtcp, rm_network_release);
    rtp_service_ = start(created->rtp, false);
    // release passes the handle on to the new wrapper, so it is not released twice. Without an
    // RTCP handle rtcp_service_ stays empty, and other methods check for that.
    if (rtcp) rtcp_service_ = start(rtcp.release(), true);
}

// RTCP goes before RTP, and each service is stopped before its wrapper is dropped. Empty pointers
// are skipped, so a second call does no harm.
void media_stream::destroy_rm_network() {
    const scribo::scope log(logger("vokla::media_stream::destroy_rm_network"));
    for (auto* service : {&rtcp_service_, &rtp_service_}) {
        if (*service) rm_network_stop((*service)->handle());
        service->reset();
    }
}

void media_stream::set_network_media_started(bool started) {
    for_each_service(started ? rm_network_set_media_started : rm_network_set_media_stopped);
}

void media_stream::start_local_discovery(const connection_info_ptr& remote, std::int32_t timeout_ms) {
    // Stored first because the record below points into remote_info_. Without a remote the old
    // description stays, and the services are given null instead of the record.
    if (remote) remote_info_ = *remote;
    const rm_network_remote_info record = to_remote_record(remote_info_);
    for_each_service([&](rm_network_handle service) {
        rm_network_build_channel(service, remote ? &record : nullptr, static_cast<std::uint32_t>(timeout_ms));
    });
}

media_connection_info media_stream::get_local_connection_info() const {
    // Only logged: the description is still returned, with no codecs in it.
    if (receive_codecs_.empty()) logger("vokla::media_stream::get_local_connection_info").error("empty rcv codec list");
    media_connection_info local(receive_codecs_.media_type);
    local.mode = to_connection_info_mode(mode_);
    // Until the RTP connection is known, address and port keep their initial values. Address and
    // port come from RTP alone; RTCP adds just its attributes.
    if (rtp_connection) {
        local.attributes = rtp_connection->component.attributes;
        if (rtcp_connection) local.attributes.append(rtcp_connection->component.attributes);
        local.address = rtp_connection->component.address;
        local.port = rtp_connection->component.port;
    }
    local.ptime = ptime_;
    local.maxptime = maxptime_;
    local.codecs = receive_codecs_;
    return local;
}

bool media_stream::connect_to_remote(const media_connection_info_list& remote) {
    // Cleared before any check, so a refused or missing description also leaves the transport
    // marked as not ready.
    transport_ready_ = false;
    const connection_info_ptr found = find_connection_info(remote, receive_codecs_.media_type);
    // Only a stream that has a transport can be refused: one without, such as custom media, always gives port 0.
    return found && !(has_transport() && refuses(*found)) && connect(found);
}

// Returns false for a description of another media type. The mode and the remote description are
// stored only after the service calls, so an exception on the way leaves the earlier values in
// place.
bool media_stream::connect(const connection_info_ptr& remote) {
    transport_ready_ = false;
    if (remote->media_type != receive_codecs_.media_type) return false;
    return quib::guarded(logger("vokla::media_stream::connect"), [&] {
        // A copy of our own, because the record points into it and it becomes remote_info_ at the
        // end.
        media_connection_info peer = *remote;
        const rmp_media_mode mode = compute_mode(&peer);
        for_each_service([mode](rm_network_handle service) { rm_network_change_conn_mode(service, mode); });
        // Kept in a named variable, as the record takes only a pointer to its data and is used
        // until the last connect call.
        const std::vector<std::uint8_t> types = payload_types(receive_codecs_, peer.codecs);
        rm_network_remote_info record = to_remote_record(peer);
        record.payload_types = {static_cast<std::int32_t>(types.size()), types.data()};
        const auto timeout_ms = static_cast<std::uint32_t>(settings().p2p_connect_timeout);
        for_each_service([&](rm_network_handle service) { rm_network_connect(service, &record, timeout_ms); });
        mode_ = mode;
        // Moved only now that no service call needs the record, which points into peer.
        remote_info_ = std::move(peer);
        return true;
    });
}

// The start is noted before the pause, which stops the media. Pausing instead of stopping lets a
// derived stream keep resources, such as the microphone of an audio stream, across the change. A
// stream that was not running just takes the new media.
void media_stream::set_media_info(media_ptr media) {
    const bool was_started = media_started_;
    pause_media();
    create_info_.media = std::move(media);
    if (was_started) start_media();
}

void media_stream::on_network_event(bool is_rtcp, int code, const void* data) {
    if (data == nullptr) return;
    if (code == rm_network_cb_data) {
        const auto& buffer = *static_cast<const rm_network_buffer*>(data);
        // An empty packet is dropped here, so the read methods can count on at least one byte.
        if (buffer.data == nullptr || buffer.length <= 0) return;
        // A view of the library's buffer, not a copy: the packet is to be used within the
        // callback.
        const packet received(static_cast<const std::byte*>(buffer.data), static_cast<std::size_t>(buffer.length));
        is_rtcp ? on_read_rtcp_data(received) : on_read_rtp_data(received);
    } else if (code == rm_network_cb_connection_info) {
        const auto& report = *static_cast<const rm_network_connection_info*>(data);
        owner_.post(rmnet::connection_info{.stream = this, .is_rtcp = is_rtcp, .data = copy_of(report)});
    } else if (code == rm_network_cb_connection_status) {
        const auto& report = *static_cast<const rm_network_connection_status*>(data);
        owner_.post(rmnet::connection_status{
            .stream = this, .is_rtcp = is_rtcp, .status = {report.connection_id, to_string(report.text), report.code}});
    } else if (code == rm_network_cb_component_status && !is_rtcp) {
        const auto& report = *static_cast<const rm_network_comp_status*>(data);
        if (report.active && report.connected)
            owner_.post(rmnet::comp_status{.stream = this, .connection_type = report.channel_kind});
    }
}

void media_stream::send_packet(int code, medra_event* record) {
    // The cast below is valid only for the two packet codes, so other events must leave here.
    if (code != medra_code_rtp_packet && code != medra_code_rtcp_packet) return;
    const auto& service = code == medra_code_rtp_packet ? rtp_service_ : rtcp_service_;
    auto& outgoing = *static_cast<medra_packet_event*>(record);
    const rm_network_buffer buffer{outgoing.length, outgoing.data};
    // The result is written into the engine's record, so that the engine can see how the send
    // went. Without a service it keeps the value it came with.
    if (service) outgoing.result = rm_network_send(service->handle(), &buffer);
}

void media_stream::post_media_error(fsm::event::media_error::error_kind kind) {
    owner_.post(fsm::event::media_error{.media_type = get_media_type(), .kind = kind});
}

// Posts the error to the owner on every call that finds the list empty. Whether to go on is left
// to the caller: start_media goes on without the pin, while the audio stream's discovery raises
// for a missing send codec.
bool media_stream::check_receive_codecs(scribo::writer log) {
    if (!receive_codecs_.empty()) return true;
    log.error("empty rcv codec list");
    post_media_error(fsm::event::media_error::no_receive_codec);
    return false;
}

bool media_stream::check_send_codecs(scribo::writer log) {
    if (!send_codecs_.empty()) return true;
    log.error("empty send codec list");
    post_media_error(fsm::event::media_error::no_send_codec);
    return false;
}

void media_stream::log_codec_map(scribo::writer log) const {
    // The number describes the call for whoever reads the log; all four have the same order of codecs.
    const bool dialup = settings().connection_type == vokla_connection_dialup;
    const bool telephone = create_info_.end_point_type == 0;
    // An end point type of 0 gives 1 on dialup and 3 otherwise; other types give 2 and 0.
    log.status("rcv codec map used = [%d]", telephone ? (dialup ? 1 : 3) : (dialup ? 2 : 0));
}

// Offers a single codec, made from the value of the media, which must therefore be
// custom_media_info. No network service is created here.
custom_stream::custom_stream(quib::sf::event_queue& owner, media_stream_create_info info, std::int32_t own_thread)
    : media_stream(owner, std::move(info), own_thread) {
    receive_codecs_.codecs.push_back(
        std::make_shared<custom_codec>(static_cast<const custom_media_info&>(*media()).value, 0));
}

}  // namespace vokla
