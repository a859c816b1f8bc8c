/*
 * Turns the plain C-style calls of the owner into work on the service's own thread, where the
 * registration, subscription and session utilities run. Most calls copy their arguments, queue the
 * operation and return at once, so true means that it was queued and not that it succeeded;
 * results arrive through callbacks. Calls that create a session or subscription wait for the
 * handle they return. An outgoing call starts with a session handle, may probe for an allocation,
 * sends its INVITE, answers a challenge when told to, acknowledges the connection, and is
 * terminated before its handle is destroyed.
 */
#include "st_protocol/st_protocol.h"

#include "quib/sys/clock.h"
#include "service.h"

using namespace st_protocol;
using quib::sf::priority;

namespace {

using registration = st_protocol_rsip_reg_utl;
using subscriptions = st_protocol_rsip_sub_utl;
using sessions = st_protocol_rsip_sess_utl;

// Finds the object that an operation runs on from the class of its member pointer:
// &sessions::terminate leads to handle.sess_utl. Types other than the first two end up at
// sess_utl, so a further utility needs a branch of its own.
template <class Utility>
Utility& utility_of(service& handle) {
    if constexpr (std::is_same_v<Utility, registration>)
        return handle.reg_utl;
    else if constexpr (std::is_same_v<Utility, subscriptions>)
        return handle.sub_utl;
    else
        return handle.sess_utl;
}

bool is_valid(st_protocol_handle handle, const char* function) {
    if (!handle) logger(function).error("***error**** service handle cast failed");
    return handle != nullptr;
}

// Queues a call of the utility's operation with copies of the arguments. A stopped service would only drop it.
template <class Utility, class Operation, class... Arguments>
bool post(const char* function, st_protocol_handle handle, Operation Utility::*operation, Arguments... arguments) {
    // The handle is checked before host is read, and the caller gets false for a null one.
    if (!is_valid(handle, function)) return false;
    if (handle->host.stopped) {
        logger(function).error("***error**** the service has stopped");
        return false;
    }
    // Captures by value, because the caller has usually returned by the time this runs. The handle
    // itself is captured as a pointer, so the service has to outlive its queue.
    handle->post(fsm::event::api_event{.call = [=] { (utility_of<Utility>(*handle).*operation)(arguments...); }});
    return true;
}

// Returns when `call` has run or has been dropped.
void run(const char* function, st_protocol_handle handle, std::function<void()> call) {
    // Since the caller waits, call may refer to its local variables. If it is dropped, those keep
    // the values they had before.
    if (is_valid(handle, function)) handle->request(fsm::event::api_event{.call = std::move(call)});
}

// The same, but on the service's own thread, which cannot wait for itself, the operation follows the current event.
template <class Utility, class Operation, class... Arguments>
void run_soon(const char* function, st_protocol_handle handle, Operation Utility::*operation, Arguments... arguments) {
    // A null handle goes to run, which logs it, so it is not dereferenced here.
    if (handle && handle->is_current_thread())
        post(function, handle, operation, arguments...);
    else
        run(function, handle, [=] { (utility_of<Utility>(*handle).*operation)(arguments...); });
}

// The three overloads copy the caller's plain records before anything is queued, so the caller may
// free them as soon as the API call returns. A null record becomes an empty one instead of an
// error.
rmp::custom_params owned(const rmp_custom_params* plain) {
    return plain ? rmp::custom_params(*plain) : rmp::custom_params();
}
session_params owned(const st_session_params* plain) { return plain ? session_params::from(*plain) : session_params(); }
login_info owned(const st_login_info* plain) { return plain ? login_info::from(*plain) : login_info(); }

}  // namespace

st_protocol_handle st_protocol_create(const tag_st_protocol_create_info* info) {
    // Without creation info no service is made and the caller gets null, which the other functions
    // log and refuse.
    return info ? quib::sf::create_service<service>(machine_log, *info) : nullptr;
}

bool st_protocol_destroy(st_protocol_handle handle) { return quib::sf::destroy_service(machine_log, handle); }

void st_protocol_start(st_protocol_handle handle) {
    if (is_valid(handle, __func__)) handle->post(fsm::event::start{});
}

bool st_protocol_stop(st_protocol_handle handle) {
    if (!is_valid(handle, __func__)) return false;
    // Goes to the front of the queue, ahead of operations that were posted earlier and have not
    // run yet.
    handle->post(fsm::event::stop{}, priority::front);
    // Blocks the caller, unlike start, which returns once its event is queued.
    return handle->wait(&handle->host);
}

// The cookie is what st_protocol_unregister_cb needs later, so the owner has to keep it. A null
// handle gives an empty one.
quib::callback_cookie st_protocol_register_cb(st_protocol_handle handle, st_protocol_callback_fn function,
                                              void* context) {
    if (!is_valid(handle, __func__)) return {};
    return handle->register_callback(machine_log, function, context);
}

// True says that the handle was valid, not that the cookie was known.
bool st_protocol_unregister_cb(st_protocol_handle handle, quib::callback_cookie cookie) {
    if (!is_valid(handle, __func__)) return false;
    handle->unregister_callback(machine_log, cookie);
    return true;
}

bool st_protocol_set_notification_cb(st_protocol_handle handle, st_protocol_callback_fn function, void* context) {
    // The notification callback is set directly on the host in the calling thread, not through the
    // queue.
    return is_valid(handle, __func__) && handle->host.set_notification_cb(function, context);
}

void st_protocol_clear_notification_cb(st_protocol_handle handle) {
    if (is_valid(handle, __func__)) handle->host.clear_notification_cb();
}

void st_protocol_get_local_ip(st_protocol_handle handle, char* buffer, std::int32_t length) {
    if (length <= 0 || !buffer) return;
    // Emptied before the handle is checked, so the caller finds a terminated string even when the
    // service is null.
    buffer[0] = '\0';
    if (!is_valid(handle, __func__)) return;
    const std::string& text = handle->host.local_address;
    // The address is copied whole or not at all, since a cut-off one could pass for another. copy
    // returns the number of characters, which is where the terminator goes: 9 characters put it at
    // index 9. A buffer that is too short ends up as an empty string.
    buffer[length > std::ssize(text) + 1 ? text.copy(buffer, text.size()) : 0] = '\0';
}

// Login and custom parameters are not used here; st_protocol_register passes them on. With no
// return value, a refusal shows just in the log.
void st_protocol_create_register(st_protocol_handle handle, const st_login_info*, const rmp_custom_params*) {
    post(__func__, handle, &registration::create);
}

bool st_protocol_register(st_protocol_handle handle, const st_login_info* login, const rmp_custom_params* custom) {
    return post(__func__, handle, &registration::reg, owned(login), owned(custom));
}

bool st_protocol_register_auth_response(st_protocol_handle handle, const rmp_custom_params* answer) {
    return post(__func__, handle, &registration::auth_response, owned(answer));
}

bool st_protocol_register_refresh(st_protocol_handle handle) { return post(__func__, handle, &registration::refresh); }

bool st_protocol_register_keepalive(st_protocol_handle handle) {
    return post(__func__, handle, &registration::keepalive);
}

bool st_protocol_unregister(st_protocol_handle handle) { return post(__func__, handle, &registration::unreg); }

// From another thread this returns after the registration is destroyed or the call is dropped.
// From a callback on the service's thread it is queued instead.
void st_protocol_destroy_register(st_protocol_handle handle) { run_soon(__func__, handle, &registration::destroy); }

st_protocol_subscription st_protocol_create_subscription(st_protocol_handle handle, const st_subscribe_params* params) {
    // Without a record there is no package, which the utility refuses.
    const subscribe_params wanted =
        params ? subscribe_params{vokla::to_string(params->package), params->expires} : subscribe_params{};
    st_protocol_subscription created = 0;
    // Capturing by reference works because run does not return before the call is done or dropped.
    // In the second case the result stays 0.
    run(__func__, handle, [&] { created = handle->sub_utl.create(wanted); });
    return created;
}

bool st_protocol_subscribe(st_protocol_handle handle, st_protocol_subscription subscription) {
    return post(__func__, handle, &subscriptions::subscribe, subscription);
}

bool st_protocol_unsubscribe(st_protocol_handle handle, st_protocol_subscription subscription) {
    return post(__func__, handle, &subscriptions::unsubscribe, subscription);
}

// Queued on whatever thread it is called, so the subscription may still exist when this returns,
// unlike a session destroyed from outside the service.
void st_protocol_destroy_subscription(st_protocol_handle handle, st_protocol_subscription subscription) {
    post(__func__, handle, &subscriptions::destroy, subscription);
}

// Waits for the service, so it belongs on a thread other than the service's own. 0 means that no
// handle was created, since real ones start at 1.
st_protocol_session st_protocol_create_session_handle(st_protocol_handle handle) {
    st_protocol_session created = 0;
    run(__func__, handle, [&] { created = handle->sess_utl.create(); });
    return created;
}

// Off the service's thread the session is gone when this returns, unless the call was dropped. On
// it, the current event finishes first, so a handler is not left with a destroyed session.
void st_protocol_destroy_session_handle(st_protocol_handle handle, st_protocol_session session) {
    run_soon(__func__, handle, &sessions::destroy, session);
}

// Just the handle to the store is kept, and it is read when a BYE is sent or answered. The store
// therefore has to last until the session is destroyed or another store is set.
void st_protocol_set_callstat_handle(st_protocol_handle handle, st_protocol_session session, callstat_handle store) {
    post(__func__, handle, &sessions::set_callstat_handle, session, store);
}

// Probes for the relay before the call proper. The outcome comes as st_protocol_allocation_ok or
// st_protocol_allocation_fail, and no call record is created for it.
bool st_protocol_get_allocation_info(st_protocol_handle handle, st_protocol_session session,
                                     const st_session_params* params) {
    return post(__func__, handle, &sessions::send_allocation_invite, session, owned(params));
}

bool st_protocol_create_outgoing_session(st_protocol_handle handle, st_protocol_session session,
                                         const st_session_params* params) {
    return post(__func__, handle, &sessions::send_invite, session, owned(params));
}

// Meant as the reply to st_protocol_session_authenticating. The session parameters are passed
// again because the INVITE is described anew; the login comes from the host.
bool st_protocol_session_auth_response(st_protocol_handle handle, st_protocol_session session,
                                       const st_session_params* params) {
    return post(__func__, handle, &sessions::send_invite_auth, session, owned(params));
}

// The owner calls this after st_protocol_session_connected. Until then the peer has no ACK and
// goes on repeating its 200.
bool st_protocol_acknowledge_outgoing_session(st_protocol_handle handle, st_protocol_session session) {
    return post(__func__, handle, &sessions::ack_invite_response, session);
}

bool st_protocol_check_incoming_session(st_protocol_handle handle, st_protocol_session session) {
    return post(__func__, handle, &sessions::check_invite, session);
}

bool st_protocol_alert_incoming_session(st_protocol_handle handle, st_protocol_session session,
                                        const st_session_params* params, bool progress) {
    return post(__func__, handle, &sessions::alert_invite, session, owned(params), progress);
}

bool st_protocol_accept_incoming_session(st_protocol_handle handle, st_protocol_session session,
                                         const st_session_params* params) {
    return post(__func__, handle, &sessions::accept_invite, session, owned(params));
}

// A true result does not vouch for the status, which is looked at later on the service's thread.
bool st_protocol_reject_incoming_session(st_protocol_handle handle, st_protocol_session session, std::int16_t status) {
    return post(__func__, handle, &sessions::reject_invite, session, status);
}

bool st_protocol_update_session_media(st_protocol_handle handle, st_protocol_session session,
                                      const st_session_params* params) {
    return post(__func__, handle, &sessions::update_session, session, owned(params));
}

bool st_protocol_acknowledge_session_update(st_protocol_handle handle, st_protocol_session session) {
    return post(__func__, handle, &sessions::ack_session_update, session);
}

bool st_protocol_accept_session_update(st_protocol_handle handle, st_protocol_session session,
                                       const st_session_params* params) {
    // The wait for the ACK starts here, before the owner's own, which so never ends before ours.
    return post(__func__, handle, &sessions::accept_session_update, session, owned(params), quib::sys::clock::now());
}

bool st_protocol_reject_session_update(st_protocol_handle handle, st_protocol_session session, std::int16_t status) {
    return post(__func__, handle, &sessions::reject_session_update, session, status);
}

bool st_protocol_send_session_timer(st_protocol_handle handle, st_protocol_session session) {
    return post(__func__, handle, &sessions::refresh_session, session);
}

bool st_protocol_send_session_custom_msg(st_protocol_handle handle, st_protocol_session session,
                                         const rmp_custom_params* custom, std::uintptr_t context) {
    // The context is carried along as a plain number and not dereferenced here.
    return post(__func__, handle, &sessions::send_custom_message, session, owned(custom), context);
}

// The last parameter has no influence: whether a BYE, a CANCEL or a 486 goes out depends on the
// state of the call.
bool st_protocol_terminate_session(st_protocol_handle handle, st_protocol_session session, bool) {
    return post(__func__, handle, &sessions::terminate, session);
}
