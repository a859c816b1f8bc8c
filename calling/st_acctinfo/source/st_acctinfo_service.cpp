/*
 * Keeps one subscription to the "billing" event package, run as a state machine on the service's
 * worker thread. The C functions at the end post start and stop, and the protocol service's
 * callback turns its codes into further events on the same queue. States do their work in their
 * constructors: subscribing, handing each notification to the registered callbacks, unsubscribing.
 * state_unsubscribed ends every path, either by reporting a failure or by setting finished(),
 * which releases a waiting stop.
 */
#include "quib/settings.h"
#include "quib/sf/event_timer.h"
#include "quib/sf/service.h"
#include "st_acctinfo/st_acctinfo.h"
#include "st_common/login_keep_alive.h"
#include "st_common/service_state.h"

namespace st_acctinfo {

namespace sf = quib::sf;
namespace smx = quib::smx;

constexpr scribo::logger logger{"st_acctinfo"};
// Passed as a template argument to the events and states below, so it has to be a constant
// expression.
constexpr quib::log_writer machine_log = logger("st_acctinfo_log");

constexpr auto event_package = "billing";

// The protocol service confirms at once, unless it has been stopped before us.
constexpr std::chrono::seconds unsubscribe_limit{5};

namespace fsm::event {

template <int Id, smx::literal Name>
using named = smx::named_event<machine_log, Id, Name>;

struct start : named<2, "start"> {};
struct ev_subscribe_ok : named<4, "ev_subscribe_ok"> {};
struct ev_subscribe_fail : named<5, "ev_subscribe_fail"> {};
struct ev_notification : named<6, "ev_notification"> {
    // Travels with the event through the queue, since the notification is handled after the
    // protocol's callback has returned; state_ready unpacks it with get().
    rmp::custom_params custom;
};
struct ev_unsubscribe_ok : named<9, "ev_unsubscribe_ok"> {};
struct stop : named<10, "stop"> {};

}  // namespace fsm::event

using namespace fsm::event;

class system : public sf::system {
public:
    system(sf::event_queue& queue, st_protocol_handle protocol) : system_base(queue, machine_log), protocol_(protocol) {
        // If the constructor throws, ~system does not run, so a failed attach_protocol must
        // release whatever it had already created.
        if (!attach_protocol()) quib::error_site(machine_log).raise("Could not create Subscribe Internal Handle");
    }
    ~system() override { detach_protocol(); }

    bool subscribe() { return st_protocol_subscribe(protocol_, subscription_); }

    void handle_unsubscribe() {
        // On success the protocol service reports the end itself. On failure no report can be
        // counted on, so the confirmation is posted here and the machine moves on without waiting
        // for the limit.
        if (st_protocol_unsubscribe(protocol_, subscription_)) return;
        logger("st_acctinfo::system::handle_unsubscribe").error("handle_unsubscribe UNSUCCESSFUL");
        post(ev_unsubscribe_ok{});
    }

private:
    bool attach_protocol();
    void detach_protocol();
    static void st_sub_protocol_callback_fn(int code, void* data, void* context);

    const st_protocol_handle protocol_;
    st_protocol_subscription subscription_ = 0;
    quib::callback_cookie cookie_ = 0;
};

bool system::attach_protocol() {
    const auto fail = [this](const char* reason) {
        logger("st_acctinfo::system::attach_protocol")
            .error("system::attach_protocol %s <%p>", reason, static_cast<void*>(this));
        return false;
    };
    if (!protocol_) return fail("INVALID Parameters");

    st_subscribe_params params{vokla::to_counted_string(event_package)};
    // The requested lifetime follows the login's keep-alive setting, read once when the service is
    // created.
    params.expires = static_cast<std::int32_t>(st_common::expires_for(st_common::login_keep_alive_seconds()));
    subscription_ = st_protocol_create_subscription(protocol_, &params);
    if (!subscription_) return fail("Could not Create Subscription");

    // Registered only after subscription_ is set, because the callback compares each report with
    // that handle.
    cookie_ = st_protocol_register_cb(protocol_, st_sub_protocol_callback_fn, this);
    if (cookie_) return true;
    st_protocol_destroy_subscription(protocol_, subscription_);
    return fail("Could not register Callback");
}

void system::detach_protocol() {
    // The callback goes first: while it is registered, a report could still arrive with this
    // object as its context.
    st_protocol_unregister_cb(protocol_, cookie_);
    st_protocol_destroy_subscription(protocol_, subscription_);
}

// Only filters and posts; the state machine does the rest on the service's thread. context is the
// system that attach_protocol registered.
void system::st_sub_protocol_callback_fn(int code, void* data, void* context) {
    constexpr quib::log_writer log = logger("st_acctinfo::st_sub_protocol_callback_fn");
    log.status("st_sub_protocol_callback_fn [code =%d, ctx =%p]", code, context);

    const auto& self = *static_cast<system*>(context);
    // The cast is made for any code, but report is read only in is_ours, which runs only for the
    // four subscription codes.
    const auto* report = static_cast<const st_protocol::subscription_event*>(data);
    // Reports may concern other subscriptions, so the handle decides. The code's name is logged
    // even when the report turns out not to be ours.
    const auto is_ours = [&](const char* code_name) {
        log.status("%s", code_name);
        return report->subscription == self.subscription_;
    };
    if (code == st_protocol_subscribe_ok && is_ours("st_protocol_subscribe_ok")) self.post(ev_subscribe_ok{});
    if (code == st_protocol_subscribe_fail && is_ours("st_protocol_subscribe_fail")) self.post(ev_subscribe_fail{});
    if (code == st_protocol_subscribe_notification && is_ours("st_protocol_subscribe_notification"))
        self.post(ev_notification{.custom = rmp::custom_params(report->custom)});
    if (code == st_protocol_unsubscribe_ok && is_ours("st_protocol_unsubscribe_ok")) self.post(ev_unsubscribe_ok{});
}

namespace fsm {

using smx::list;
using smx::transition;
using base = st_common::service_state<machine_log>;

// Drops what it has no transition for, without a log line.
struct quiet_state : base {
    using handles = list<smx::any_event>;
    using base::base;

    // Being listed for any_event, this takes whatever a derived state has no transition for, such
    // as a notification that arrives after the stop.
    void on_event(system&, const smx::event&, int) {}
};

// A stop leads back into the same state, so the constructor runs again and sets finished():
// stopping after a failed subscription still returns. There is no transition for start, so a
// service that ended up here does not subscribe again.
struct state_unsubscribed : quiet_state {
    using transitions = list<transition<stop, state_unsubscribed>>;

    // Overload resolution picks this constructor for a failed subscription. It reports the default
    // reason and status and does not set finished(), since nobody has asked for a stop yet.
    state_unsubscribed(system& host, const ev_subscribe_fail& cause) : quiet_state("state_unsubscribed", host, cause) {
        const st_acctinfo_failure failure;
        host.fire_callbacks(st_acctinfo_failed, &failure);
    }

    // Every other way here follows a stop.
    state_unsubscribed(system& host, const smx::event& cause) : quiet_state("state_unsubscribed", host, cause) {
        host.finished().set();
    }
};

// Left by the confirmation, by the time limit, or by a second stop, which does not wait for
// either.
class state_unsubscribing : public quiet_state {
public:
    using transitions = list<transition<ev_unsubscribe_ok, state_unsubscribed>, transition<stop, state_unsubscribed>>;

    state_unsubscribing(system& host, const stop& cause)
        : quiet_state("state_unsubscribing", host, cause), limit_(host.queue(), unsubscribe_limit) {
        // Called with limit_ already running, as members are built before the constructor's body.
        host.handle_unsubscribe();
    }

private:
    // Poses as the confirmation after 5 s, so a silent protocol service cannot hold up the stop.
    // If the real one still comes later, state_unsubscribed drops it.
    sf::event_timer<ev_unsubscribe_ok> limit_;
};

// Each notification enters the state anew, and it is the constructor that fires the callbacks, so
// one notification makes one round of callbacks.
struct state_ready : base {
    using transitions = list<transition<ev_notification, state_ready>,
                             transition<ev_subscribe_fail, state_unsubscribed>, transition<stop, state_unsubscribing>>;

    state_ready(system& host, const ev_notification& notification) : base("state_ready", host, notification) {
        // A local that lives only until the constructor returns, so a callback that needs the data
        // longer must copy it.
        const rmp_custom_params plain = notification.custom.get();
        host.fire_callbacks(st_acctinfo_received, &plain);
    }
};

// The subscription was accepted but has brought no data yet. The first notification leads to
// state_ready, which delivers it.
struct state_notification_pending : base {
    using transitions = list<transition<ev_notification, state_ready>, transition<stop, state_unsubscribing>>;

    state_notification_pending(system& host, const smx::event& cause)
        : base("state_notification_pending", host, cause) {}
};

struct state_subscribing : quiet_state {
    // The first NOTIFY may overtake the answer to the SUBSCRIBE.
    using transitions = list<transition<ev_subscribe_ok, state_notification_pending>, state_ready::transitions>;

    state_subscribing(system& host, const smx::event& cause) : quiet_state("state_subscribing", host, cause) {
        // A refusal on the spot is posted as an event, so it ends in state_unsubscribed with the
        // same callback as a failure reported later.
        if (host.subscribe()) return;
        logger("st_acctinfo::fsm::state_subscribing::state_subscribing")
            .error("state_subscribing UNSUCCESSFUL: %s", cause.name());
        host.post(ev_subscribe_fail{});
    }
};

// A stop is posted to the front of the queue. If it passes a waiting start, the machine goes
// straight to state_unsubscribed, and the start that follows is dropped there.
struct state_idle : quiet_state {
    // A stop may overtake the start, which must then find nothing to start.
    using transitions = list<transition<start, state_subscribing>, transition<stop, state_unsubscribed>>;

    explicit state_idle(system& host) : quiet_state("state_idle", host) {}
};

}  // namespace fsm

class service : public sf::service {
public:
    // host is declared before machine_, which works on it, and so also outlives it. The worker
    // starts last, when no event can meet a half-built service.
    explicit service(const tag_st_acctinfo_create_info& info)
        : sf::service(info.thread_priority ? info.thread_priority : quib::sys::normal, info.version_major, machine_log),
          host(get_queue(), info.protocol_handle),
          machine_(*this, host, smx::initial<fsm::state_idle>()) {
        start_worker();
    }

    system host;

private:
    smx::state_machine_th machine_;
};

}  // namespace st_acctinfo

using namespace st_acctinfo;

st_acctinfo_handle st_acctinfo_create(const tag_st_acctinfo_create_info* info) {
    return info ? sf::create_service<service>(machine_log, *info) : nullptr;
}

bool st_acctinfo_destroy(st_acctinfo_handle handle) { return sf::destroy_service(machine_log, handle); }

// Returns at once; whether the subscription succeeds is known only through the callbacks.
void st_acctinfo_start(st_acctinfo_handle handle) { handle->post(start{}); }

bool st_acctinfo_stop(st_acctinfo_handle handle) {
    // From the front of the queue the stop overtakes events still waiting, so notifications not
    // yet handled are dropped. The wait below then lasts until state_unsubscribed sets finished()
    // on host.
    handle->post(stop{}, sf::priority::front);
    return handle->wait(&handle->host);
}

quib::callback_cookie st_acctinfo_register_cb(st_acctinfo_handle handle, sf::callback_fn function, void* user_data) {
    return handle->register_callback(machine_log, function, user_data);
}

bool st_acctinfo_unregister_cb(st_acctinfo_handle handle, quib::callback_cookie cookie) {
    handle->unregister_callback(machine_log, cookie);
    return true;
}
