/*
 * Exposes the two services of a stream, RTP and RTCP, as plain functions on handles. Creation
 * builds both services around one shared helper and starts their workers; after that, the control
 * functions put events in a service's queue, and the state machine acts on them in its own time.
 * Failures met on the way therefore reach the caller through callbacks, not through the return
 * value of the function that began the step. Sending a packet is the exception, as it goes
 * straight to the host on the caller's thread.
 */
#include "rm_network/rm_network.h"

#include <algorithm>
#include <cstdlib>

#include "quib/sf/service.h"
#include "states.h"

namespace rm_network {

// One stream component with its queue, its host and its state machine. The order of the members
// matters: the base class comes first because `host_` needs its queue, and `machine_` comes last
// because it is built on `host_` and is destroyed before it.
class service : public quib::sf::service {
public:
    service(const tag_rm_network_create_info& info, rm_network_component_number number)
        : quib::sf::service(static_cast<int>(info.thread)),
          host_(get_queue(), info, number),
          machine_(*this, host_, quib::smx::initial<fsm::start>()) {}

    system& host() { return host_; }

private:
    system host_;
    quib::smx::state_machine_th machine_;
};

namespace {

constexpr quib::log_writer api_log = fsm::event::machine_log;
/// RTP has no more payload types than this.
constexpr std::int32_t payload_type_count = 128;

// Copies the caller's array, so the event that carries it does not depend on the caller's memory.
// The count is clamped: -1 gives an empty list and 200 gives the first 128 entries.
std::vector<std::uint8_t> payload_types_of(const rm_network_remote_info& remote) {
    const auto [count, types] = remote.payload_types;
    if (types == nullptr) return {};
    return {types, types + std::clamp(count, 0, payload_type_count)};
}

rm_network_handles* create_pair(const tag_rm_network_create_info& info) {
    auto rtp = std::make_unique<service>(info, rm_network_rtp);
    auto rtcp = std::make_unique<service>(info, rm_network_rtcp);
    const auto helper = std::make_shared<rtp_helper>(rtp->get_queue(), rtcp->get_queue(), connection_params(info));
    // The helper is set before the worker starts, since the first `build_channel` event uses it on
    // the machine's thread.
    for (service* each : {rtp.get(), rtcp.get()}) {
        each->host().set_helper(helper);
        each->start_worker();
    }

    auto* const pair = static_cast<rm_network_handles*>(std::malloc(sizeof(rm_network_handles)));
    // Ownership leaves the smart pointers only once there is memory to hold the handles. If
    // `malloc` fails, both services are destroyed on return and the caller gets null.
    if (pair) *pair = {rtp.release(), rtcp.release(), 2};
    return pair;
}

/// Runs the body of a function on a handle. A null handle or an exception gives false or 0.
template <class Body>
auto with_service(rm_network_handle handle, Body body) {
    return quib::guarded(api_log, [&] { return handle ? body(*handle) : decltype(body(*handle))(); });
}

}  // namespace
}  // namespace rm_network

using namespace rm_network;
namespace event = fsm::event;

rm_network_handles* rm_network_create(const tag_rm_network_create_info* info) {
    return quib::guarded(api_log, [&] { return info ? create_pair(*info) : nullptr; });
}

bool rm_network_release(rm_network_handle handle) { return quib::sf::destroy_service(api_log, handle); }

bool rm_network_pump(rm_network_handle handle) {
    // Pumping is only for a service without a thread of its own; with one, this gives false and
    // leaves the queue alone.
    return with_service(handle, [](service& self) { return !self.has_thread() && self.pump_messages(); });
}

quib::callback_cookie rm_network_register_cb(rm_network_handle handle, quib::sf::callback_fn function,
                                             void* user_data) {
    return with_service(handle, [&](service& self) { return self.register_callback(api_log, function, user_data); });
}

bool rm_network_unregister_cb(rm_network_handle handle, quib::callback_cookie cookie) {
    return with_service(handle, [&](service& self) {
        self.unregister_callback(api_log, cookie);
        return true;
    });
}

void rm_network_start(rm_network_handle handle) {
    with_service(handle, [](service& self) { self.post(event::start{}); });
}

bool rm_network_stop(rm_network_handle handle) {
    return with_service(handle, [](service& self) {
        // Goes to the front of the queue, so that stopping does not wait for the events already
        // queued there. The `final` state then closes the host and sets its `finished`.
        self.post(event::stop{}, quib::sf::priority::front);
        return self.wait(&self.host());
    });
}

bool rm_network_build_channel(rm_network_handle handle, const rm_network_remote_info* remote, std::uint32_t timeout) {
    return with_service(handle, [&](service& self) {
        // A null remote counts as one with ICE; a remote without attributes counts as one without
        // it, and that makes even a callee allocate a relay.
        const bool remote_ice = !remote || !remote->component.attributes.view().empty();
        self.post(event::build_channel{.timeout = milliseconds(timeout), .remote_ice = remote_ice});
        return true;
    });
}

bool rm_network_connect(rm_network_handle handle, const rm_network_remote_info* remote, std::uint32_t timeout) {
    return remote && with_service(handle, [&](service& self) {
               self.post(event::connect{.timeout = milliseconds(timeout),
                                        .connection_id = remote->connection_id,
                                        .remote = component::from(remote->component),
                                        .payload_types = payload_types_of(*remote)});
               return true;
           });
}

bool rm_network_change_conn_mode(rm_network_handle handle, std::int32_t mode) {
    return with_service(handle, [&](service& self) { return self.request(event::change_conn_mode{.mode = mode}); });
}

bool rm_network_set_media_started(rm_network_handle handle) {
    return rm_network_change_conn_mode(handle, rm_network_media_started);
}

bool rm_network_set_media_stopped(rm_network_handle handle) {
    return rm_network_change_conn_mode(handle, rm_network_media_stopped);
}

std::int32_t rm_network_send(rm_network_handle handle, const rm_network_buffer* packet) {
    // Does not pass through the queue, so it may run at the same time as the machine's thread. A
    // null packet gives 0.
    return with_service(handle, [&](service& self) { return packet ? self.host().send(to_bytes(*packet)) : 0; });
}
