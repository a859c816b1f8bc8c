// The media network service: finds, checks and keeps alive the transport of one component (RTP or RTCP) of a stream.
//
// The order of calls is: create; on each of the two services register_cb, start and build_channel; after code 0,
// connect, and again whenever the other end's description changes; stop; unregister_cb; release. Any thread may make
// them, but those that wait must not be made from the service's own callback. Records are read only during a call.
#pragma once

#include <cstdint>

#include "quib/sf/system.h"
#include "rmp/extension_helper.h"

namespace rm_network {
class service;
}
using rm_network_handle = rm_network::service*;

/// The `ice_version_` of an end that does not support ICE.
inline constexpr std::uint32_t rm_network_no_ice = 3;

enum rm_network_component_number : std::int32_t { rm_network_rtp = 1, rm_network_rtcp = 2 };
enum rm_network_media_kind : std::uint32_t { rm_network_audio = 0, rm_network_video = 1, rm_network_other_media = 3 };

/// Which local channels are gathered when the other end supports ICE.
enum rm_network_candidate_mode : std::uint32_t {
    rm_network_relay_only = 0,
    rm_network_host_and_stun = 1,
    rm_network_all_candidates = 2
};

/// In modes 1 and 3 each keep-alive is sent when it is due; in any other it goes ahead of the next media packet.
enum rm_network_conn_mode : std::int32_t {
    rm_network_media_not_sent = 1,
    rm_network_media_started = 2,
    rm_network_media_stopped = 3
};

struct rm_network_buffer {
    std::int32_t length;
    const void* data;
};

struct rm_network_peer_profile {
    std::uint32_t ice_version_;
    bool is_callee_;
    counted_string relay_token_;
    std::uint32_t nat_type_;  ///< a P2PCENatType
};

struct rm_network_server {
    counted_string address;
    std::uint16_t port;
};

struct rm_network_host_profile {
    rm_network_server relay_vip_;  ///< The port is not read: the settings "CsTurnPortStr" and "CsTurnPort" choose it.
    rm_network_server stun_vip_;
    counted_string local_ip_;
    std::uint32_t candidate_mode;  ///< an rm_network_candidate_mode
};

struct rm_network_keep_alive {
    rm_network_buffer payload;
    std::uint32_t period;  ///< in milliseconds; 0 for none
};

struct tag_rm_network_create_info {
    std::uint32_t thread;  ///< a quib::sys::thread_priority; without a thread the owner pumps the services
    rm_network_peer_profile local_profile;
    rm_network_peer_profile remote_profile;
    rm_network_host_profile host_profile;
    vokla_proxy_info proxy;
    rm_network_keep_alive keep_alive;
    std::uint32_t media_kind;    ///< an rm_network_media_kind
    callstat_handle statistics;  ///< must outlive the services
};

struct rm_network_handles {
    rm_network_handle rtp;
    rm_network_handle rtcp;
    std::int32_t count;
};

/// One end's description of a component, for signalling. The attributes are "candidate" and "sid1" or "sid2".
struct rm_network_component {
    counted_string address;
    std::uint16_t port;
    extension_list attributes;
};

/// The payload types that the other end's RTP may carry.
struct rm_network_payload_types {
    std::int32_t count;
    const std::uint8_t* types;
};

struct rm_network_remote_info {
    std::int32_t connection_id;  ///< comes back in the connection status
    rm_network_component component;
    /// For an end that does not use ICE, whose packets may come from another address than it gives, as from behind a
    /// NAT: the media are followed there once a few packets of its stream, of these types, have come from one source.
    /// With none, any type counts. Only `rm_network_connect` reads them.
    rm_network_payload_types payload_types;
};

/// Codes 0 and 1 come on the service's thread, 2 and 3 on a network thread. A payload lives only during the call.
enum rm_network_callback_code {
    rm_network_cb_connection_info = 0,    ///< data: rm_network_connection_info
    rm_network_cb_connection_status = 1,  ///< data: rm_network_connection_status
    rm_network_cb_component_status = 2,   ///< data: rm_network_comp_status
    rm_network_cb_data = 3                ///< data: rm_network_buffer
};

struct rm_network_connection_info {
    std::int32_t result;  ///< 0, or 1 when there is no channel; the service has then ended
    counted_string error_text;
    rm_network_component component;
};

enum rm_network_connect_code : std::int32_t {
    rm_network_connected = 0,
    rm_network_connect_unknown = 1,
    rm_network_connect_timeout = 2
};

struct rm_network_connection_status {
    std::int32_t connection_id;
    counted_string text;
    std::int32_t code;  ///< an rm_network_connect_code
};

enum rm_network_channel_kind : std::int32_t {
    rm_network_channel_other = -1,
    rm_network_channel_host = 1,
    rm_network_channel_stun = 2,
    rm_network_channel_relay_udp = 3,
    rm_network_channel_relay_tcp = 4
};

struct rm_network_comp_status {
    std::int32_t component;     ///< an rm_network_component_number
    std::int32_t channel_kind;  ///< an rm_network_channel_kind
    counted_string local_address;
    std::uint16_t local_port;
    counted_string destination_address;
    std::uint16_t destination_port;
    bool active;
    bool connected;
};

/// Creates a stream's two services, or gives null. The caller frees the record with `free` and releases each service.
/// It may block for five seconds to look up the relay.
rm_network_handles* rm_network_create(const tag_rm_network_create_info* info);
bool rm_network_release(rm_network_handle handle);
/// For the owner of a service without a thread: handles what is queued.
bool rm_network_pump(rm_network_handle handle);

/// Both wait. The cookie is 0 on failure.
quib::callback_cookie rm_network_register_cb(rm_network_handle handle, quib::sf::callback_fn function, void* user_data);
bool rm_network_unregister_cb(rm_network_handle handle, quib::callback_cookie cookie);

void rm_network_start(rm_network_handle handle);
/// Waits until the service has ended. The other service of the pair can then no longer obtain its channels.
bool rm_network_stop(rm_network_handle handle);

/// Gathers the local channels, once; code 0 answers. `remote` may be null. Time-outs are in milliseconds but count in
/// whole seconds, and less than one means none.
bool rm_network_build_channel(rm_network_handle handle, const rm_network_remote_info* remote, std::uint32_t timeout);
/// Code 1 answers. Once connected, only the end that holds the relay can connect to changed candidates.
bool rm_network_connect(rm_network_handle handle, const rm_network_remote_info* remote, std::uint32_t timeout);

/// These three wait.
bool rm_network_change_conn_mode(rm_network_handle handle, std::int32_t mode);
bool rm_network_set_media_started(rm_network_handle handle);
bool rm_network_set_media_stopped(rm_network_handle handle);

/// Sends on the calling thread, which may be that of a callback. The bytes sent; 0 or less when nothing was.
std::int32_t rm_network_send(rm_network_handle handle, const rm_network_buffer* packet);
