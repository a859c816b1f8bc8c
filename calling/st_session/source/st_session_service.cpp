/*
 * Implements the C interface of a call by turning requests into events for the service behind the
 * handle. Each service owns a queue with a worker, the system object that does the work and the
 * state machine that decides what is allowed when. Most functions post an event and return before
 * it is handled, so a result of true means that the event was posted, and the real result comes
 * through the callbacks. A call is created, started, stopped and then destroyed; stopping is the
 * one request that waits.
 */
#include "quib/sf/service.h"
#include "states.h"

namespace st_session {

class service : public quib::sf::service {
public:
    // A thread priority of 0 in the info selects the normal priority.
    explicit service(const tag_st_session_create_info& info)
        : quib::sf::service(info.thread_priority ? info.thread_priority : quib::sys::normal, info.version_major,
                            machine_log),
          host(get_queue(), info),
          machine_(*this, host, quib::smx::initial<fsm::state_idle>()) {
        // Comes last, so that the worker finds the system and the machine fully built.
        start_worker();
    }

    // Declared before the machine, which is given a reference to it: members are built in this
    // order and destroyed in reverse.
    system host;

private:
    quib::smx::state_machine_th machine_;
};

}  // namespace st_session

using namespace st_session;
using namespace st_session::fsm::event;

namespace {

// The offer must not be null. The wrappers are built here, in the caller's function, before the
// event is posted.
session_offer owned(const st_session_offer* offer) { return session_offer::from(offer->description, offer->custom); }

// Posts the event only if the call has the direction that the request is meant for. Accepting on
// an outgoing call, for example, logs an error, returns false and leaves the queue as it was.
template <class Event, class Payload>
bool post_if(st_session_handle handle, st_session_direction direction, const char* function, Payload payload) {
    if (handle->host.direction != direction) {
        logger(function).error("***%s Invalid SessionDir", function);
        return false;
    }
    handle->post(Event(std::move(payload)));
    return true;
}

}  // namespace

// A null info gives a null handle.
st_session_handle st_session_create(const tag_st_session_create_info* info) {
    return info ? quib::sf::create_service<service>(machine_log, *info) : nullptr;
}

bool st_session_destroy(st_session_handle handle) { return quib::sf::destroy_service(machine_log, handle); }

void st_session_start(st_session_handle handle) {
    handle->post(start());
    // Posted after start, so the machine has left its idle state by the time the call is
    // presented. An outgoing call waits for st_session_make_outgoing instead.
    if (handle->host.direction == st_session_direction::incoming) handle->post(ev_in_setup());
}

bool st_session_stop(st_session_handle handle) {
    // Goes ahead of the events already queued, so that the stop does not have to wait for them.
    handle->post(stop(), quib::sf::priority::front);
    return handle->wait(&handle->host);
}

quib::callback_cookie st_session_register_cb(st_session_handle handle, quib::sf::callback_fn function,
                                             void* user_data) {
    return handle->register_callback(machine_log, function, user_data);
}

bool st_session_unregister_cb(st_session_handle handle, quib::callback_cookie cookie) {
    handle->unregister_callback(machine_log, cookie);
    return true;
}

// Has no check of the direction. A failed allocation is reported by the
// st_session_allocation_failed callback, not by the result.
bool st_session_allocate(st_session_handle handle, const rmp_custom_params* custom) {
    handle->post(ev_allocate(rmp::custom_params(*custom)));
    return true;
}

bool st_session_make_outgoing(st_session_handle handle, const st_session_offer* offer) {
    return post_if<ev_out_setup>(handle, st_session_direction::outgoing, __func__, owned(offer));
}

bool st_session_ring_incoming(st_session_handle handle, const st_session_offer* offer) {
    return post_if<ev_in_ringing>(handle, st_session_direction::incoming, __func__, owned(offer));
}

bool st_session_accept_incoming(st_session_handle handle, const st_session_offer* answer) {
    return post_if<ev_in_accept>(handle, st_session_direction::incoming, __func__, owned(answer));
}

bool st_session_reject_incoming(st_session_handle handle, st_session_reject_kind kind) {
    return post_if<ev_in_reject>(handle, st_session_direction::incoming, __func__, kind);
}

// Either side of a call may change its media, so the direction is not checked.
void st_session_local_update(st_session_handle handle, const st_session_offer* offer) {
    handle->post(ev_local_update(owned(offer)));
}

void st_session_accept_remote_update(st_session_handle handle, const st_session_offer* answer) {
    handle->post(ev_accept_remote_update(owned(answer)));
}

void st_session_reject_remote_update(st_session_handle handle, st_session_reject_kind kind) {
    handle->post(ev_reject_remote_update(kind));
}

void st_session_send_custom_msg(st_session_handle handle, const rmp_custom_params* custom, std::uintptr_t context) {
    handle->post(ev_local_custom_msg(custom_message{rmp::custom_params(*custom), context}));
}

// Joins the end of the queue, unlike a stop: requests posted earlier are handled first.
void st_session_local_release(st_session_handle handle) { handle->post(ev_local_release()); }
