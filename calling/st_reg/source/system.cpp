// The host's life, its link to the protocol service, and the end of a registration.

#include "system.h"

#include <array>

namespace st_reg {
namespace {

using namespace fsm::event;
using st_common::posts;

// Bounds the wait for the answer to an un-REGISTER. When it runs out, the timer posts
// ev_unregister_timeout and the cleanup goes on without the server.
constexpr std::chrono::milliseconds unregister_limit{500};
constexpr std::int16_t temporarily_unavailable = 480;

// The protocol service carries the list of server domains for us.
std::string domain_list_of(st_protocol_handle protocol) {
    // Checked here because this runs in the constructor's initializer list, before
    // attach_protocol() uses the handle.
    if (!protocol) quib::error_site(machine_log).raise("there is no protocol service");
    std::array<char, 1024> text;
    st_protocol_get_local_ip(protocol, text.data(), text.size() - 1);
    return text.data();
}

}  // namespace

// Holds an incoming session from the callback until a state claims it. The parameters are kept
// apart in params_, and claim() puts them back into the C structure.
unclaimed_call::unclaimed_call(st_protocol_handle protocol, const st_protocol::incoming_session& incoming)
    : protocol_(protocol), incoming_(incoming), params_(st_protocol::session_params::from(incoming.params)) {}

// An event that is dropped without being claimed ends here, so the caller is turned away and the
// session handle is not leaked. The reject must come first, as it still needs the handle.
unclaimed_call::~unclaimed_call() {
    if (claimed_) return;
    st_protocol_reject_incoming_session(protocol_, incoming_.session, temporarily_unavailable);
    st_protocol_destroy_session_handle(protocol_, incoming_.session);
}

// From here on the session belongs to whoever called this, and the destructor leaves it alone.
st_protocol::incoming_session unclaimed_call::claim() {
    claimed_ = true;
    incoming_.params = params_.to_c();
    return incoming_;
}

// Each timer only posts its event to the queue, so an expiry is handled in order with all other
// events and by whichever state is then current.
system::system(service& owner, quib::sf::event_queue& queue, const tag_st_reg_create_info& info)
    : system_base(queue, machine_log),
      re_register_timer(queue, posts<ev_refresh>,
                        {"st_reg", "re_register", "st_reg::g_st_ReRegisterCallback",
                         "g_ReRegisterCallback, REGISTER timer expire, perform Re-Reg timer"}),
      login_timer(queue, posts<ev_register_timeout>,
                  {"st_reg", "login", "st_reg::g_st_LoginCallback", "g_st_LoginCallback"}),
      unregister_timer(queue, posts<ev_unregister_timeout>,
                       {"st_reg", "unregister", "st_reg::g_st_UnregisterCallback", "g_st_UnregisterCallback"}),
      pinhole_timer(queue, posts<ev_pinhole>,
                    {"st_reg", "pinhole", "st_reg::g_st_PinholeCallback",
                     "g_st_PinholeCallback, PINHOLE_KEEPALIVE timer expire,"}),
      owner_(owner),
      protocol_(info.protocol_handle),
      domain_list_(domain_list_of(protocol_)) {
    set_callstat(info.callstat);
    // Done last, since callbacks may arrive as soon as they are set and they use the members of
    // this object.
    attach_protocol();
}

// Both callbacks hold a plain pointer to this object, so they are removed before its members go.
system::~system() {
    st_protocol_clear_notification_cb(protocol_);
    st_protocol_unregister_cb(protocol_, cookie_);
}

// Sets both callbacks or leaves neither. If the second cannot be registered, the first is cleared
// before the error is raised, so the protocol service keeps no pointer to a host that failed to
// start.
void system::attach_protocol() {
    if (!st_protocol_set_notification_cb(protocol_, st_reg_notification_callback_fn, this))
        quib::error_site(machine_log).raise("*** system::attach_protocol Unable to Attach Register Service");
    cookie_ = st_protocol_register_cb(protocol_, st_reg_protocol_callback_fn, this);
    if (cookie_) return;
    st_protocol_clear_notification_cb(protocol_);
    quib::error_site(machine_log).raise("*** system::attach_protocol Unable to Register Callback");
}

// Translates protocol codes into events and does nothing else, so the states do the work later,
// from the queue. What they need from data is read here, while the pointer is valid. Codes not
// listed are ignored.
void system::st_reg_protocol_callback_fn(int code, void* data, void* context) {
    constexpr quib::log_writer log = logger("st_reg::st_reg_protocol_callback_fn");
    log.status("st_reg_protocol_callback_fn [code =%d, ctx =%p]", code, context);

    const auto& self = *static_cast<system*>(context);
    switch (code) {
        case st_protocol_register_ok:
            return self.post(ev_register_ok{
                .response = register_response::from(*static_cast<st_protocol::register_ok_info*>(data))});
        case st_protocol_register_fail: {
            const auto& failure = *static_cast<st_protocol::register_failure*>(data);
            return self.post(ev_register_fail{.cause = failure.cause, .retry_after = failure.retry_after});
        }
        case st_protocol_register_authenticating:
            if (!data) return log.error("***st_protocol_register_auhenticating Data Error");
            return self.post(ev_auth_challenge{.challenge = vokla::to_string(*static_cast<counted_string*>(data))});
        case st_protocol_register_connection_fail:
            if (!data) return log.error("*** st_protocol_register_connection_fail Data Error");
            return self.post(ev_connection_fail{.type = static_cast<st_protocol::connection_failure*>(data)->reason});
        case st_protocol_unregister_ok: return self.post(ev_unregister_ok{});
        case st_protocol_unregister_fail: return self.post(ev_unregister_fail{});
        default: return;
    }
}

void system::st_reg_notification_callback_fn(int code, void* data, void* context) {
    logger("st_reg::st_reg_notification_callback_fn")
        .status("st_reg_notification_callback_fn [code =%d, ctx =%p]", code, context);
    if (code != st_protocol_register_incoming_session) return;

    const auto& self = *static_cast<system*>(context);
    const auto& incoming = *static_cast<st_protocol::incoming_session*>(data);
    // The event owns the call, so if no state takes it, destroying the event rejects the session.
    self.post(incoming_call({.call = std::make_unique<unclaimed_call>(self.protocol_, incoming)}));
}

void system::stop_all_timers() {
    for (st_common::logged_timer* timer : {&re_register_timer, &login_timer, &unregister_timer, &pinhole_timer})
        timer->stop();
}

// Ends in one of two ways: the timer runs while an answer is awaited, or ev_unregister_fail is
// posted because there is nothing to wait for. A caller can therefore count on a further event in
// either case.
void system::start_protocol_unregister(unregister_cause cause) {
    constexpr quib::log_writer log = logger("st_reg::system::start_protocol_unregister");
    // Includes the unregister timer, so a stop during a logout gets a full 500 ms of its own.
    stop_all_timers();
    // Set before the early return below: a stop during a logout replaces the cause, and a timeout
    // then leads to state_stopped instead of state_register_required.
    cleanup_cause = cause;
    // A stop during a logout waits for the logout's un-REGISTER as it would for its own: else the connection closed
    // before the server's answer, which may be a challenge that is still to be answered.
    if (std::exchange(withdrawing_, false)) return unregister_timer.start(unregister_limit);
    // A stop is a logout to the server that holds our binding, or may hold it once it has read our REGISTER: else the
    // user would stay reachable at a closed connection until the binding expires, up to an hour later.
    const bool bound = std::exchange(bound_, false);
    // A logout always tries to send. A stop does so only if bound_ was set: with it the inner test
    // is true and its negation false, so control goes on to st_protocol_unregister(). The two
    // failure causes send nothing.
    if (cause != unregister_cause::logout && !(cause == unregister_cause::stop && bound)) {
        log.status("REGISTER failed cause=%d; no need to unregister", static_cast<int>(cause));
    } else if (st_protocol_unregister(protocol_)) {
        // Set only once the request is out, so that a later stop knows an answer is still due.
        withdrawing_ = true;
        return unregister_timer.start(unregister_limit);
    } else {
        log.error("state_register_fail_cleanup unregisterFAILED");
    }
    // Reached when no request was needed and also when sending it failed. The waiting state treats
    // both like a refusal by the server.
    post(ev_unregister_fail{});
}

// May be called repeatedly. After a stop that timed out, the timeout cleanup destroys the
// registration and finish() asks again; the flag turns the second call into a log line.
void system::destroy_protocol_register() {
    constexpr quib::log_writer log = logger("st_reg::system::destroy_protocol_register");
    if (std::exchange(registration_destroyed_, true))
        return log.status("**** destroy_protocol_register() Already called...");
    const scribo::scope lines(log, "destroy_protocol_register [ENTER]", "destroy_protocol_register [EXIT]");
    st_protocol_destroy_register(protocol_);
}

// The signal comes last, because a thread waiting for it may go on to destroy the service once it
// is set.
void system::finish() {
    destroy_protocol_register();
    stop_all_timers();
    pinhole_detector_.reset();
    finished().set();
}

}  // namespace st_reg
