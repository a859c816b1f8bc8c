// The machine of an outgoing call, up to the answer. From there on it runs the shared states.

#include "call_service.h"
#include "out_system.h"
#include "states/shared_states.h"

namespace vokla::out::fsm {

using namespace ss;

namespace {

// The server answers the request for relay tokens at once, or not at all: without this the caller would hear
// "calling" until the SIP transaction gives up, after more than half an hour.
constexpr quib::sys::milliseconds allocation_deadline = std::chrono::seconds(30);

}  // namespace

class startup;
class verify_login;
class wait_for_allocation_info;
class initiate_session;
class local_ringback;
class progress;

// clang-format off

/// The ways out while the peer knows nothing of the call.
using early_edges = list<to<final,           api::stop>,
                         to<play_disconnect, api::hangup>>;

class start : public base_shared {
public:
    using transitions = list<early_edges, to<startup, api::start>>;

    explicit start(system& host) : base_shared("start", host) {}
};

class startup_states : public base_shared {
public:
    using base_shared::on_event;
    void on_event(system& host, const streg::login_ok& login);
    void on_event(system& host, const api::video_render& request);

protected:
    using base_shared::base_shared;
};

/// Waits for the application to place the call.
class startup : public startup_states {
public:
    using transitions = list<early_edges, to<verify_login, api::initiate_outgoing_session>>;
    using handles = list<base_shared::handles, media_choice>;

    startup(system& host, const api::start& cause);
};

/// Waits for the login; leaving the state cancels the timer.
class verify_login : public startup_states {
public:
    using transitions = list<early_edges,
                             to<wait_for_allocation_info, streg::login_ok, go_next>,
                             to<play_disconnect,          verify_login_timeout>>;
    using handles = list<base_shared::handles, media_choice>;

    verify_login(system& host, const api::initiate_outgoing_session& cause);

private:
    quib::sf::event_timer<verify_login_timeout> timeout_;
};

/// Waits for the relay tokens; leaving the state cancels the timer.
class wait_for_allocation_info : public startup_states {
public:
    using transitions = list<early_edges,
                             to<initiate_session, sts::allocation_info>,
                             to<play_disconnect,  sts::allocation_failed, allocation_timeout>>;

    wait_for_allocation_info(system& host, const go_next& cause);
    wait_for_allocation_info(system& host, const streg::login_ok& login);

private:
    quib::sf::event_timer<allocation_timeout> timeout_;
};

/// Creates the streams, sends the invitation once they have reported, and waits for the peer.
class initiate_session : public base_shared, private gathering_shared {
public:
    using transitions = list<ending_edges,
                             to<local_ringback, sts::ringback>,
                             to<progress,       sts::progress>,
                             to<connect_ack,    sts::connected>>;
    using handles = list<base_shared::handles, sts::trying, rmnet::connection_info>;

    initiate_session(system& host, const sts::allocation_info& allocation);

    using base_shared::on_event;
    void on_event(system& host, const sts::trying& trying);
    void on_event(system& host, const rmnet::connection_info& report);
};

/// Plays the ringback tone or the peer's early media for as long as the state lasts.
class ringing_states : public base_shared {
public:
    ~ringing_states() override { host_.stop_ringback(); }

protected:
    ringing_states(const char* name, system& host, const any_cause& cause, const session_description& peer);

    void ring_again(const session_description& peer);

private:
    void ring(const session_description& peer);

    system& host_;
};

class local_ringback : public ringing_states {
public:
    using transitions = list<ending_edges,
                             to<progress,    sts::progress>,
                             to<connect_ack, sts::connected>>;
    using handles = list<base_shared::handles, sts::ringback>;

    local_ringback(system& host, const sts::ringback& ringing);

    using base_shared::on_event;
    void on_event(system& host, const sts::ringback& ringing);
};

class progress : public ringing_states {
public:
    using transitions = list<ending_edges,
                             to<local_ringback, sts::ringback>,
                             to<connect_ack,    sts::connected>>;
    using handles = list<base_shared::handles, sts::progress, api::send_dtmf>;

    progress(system& host, const sts::progress& news);

    using base_shared::on_event;
    void on_event(system& host, const sts::progress& news);
    void on_event(system& host, const api::send_dtmf& request);
};

// clang-format on

void startup_states::on_event(system& host, const streg::login_ok& login) {
    log(host, login, "vokla::out::fsm::startup_states::on_event");
    host.info().registered = true;
    host.info().local_address = login.local_address;
}

void startup_states::on_event(system& host, const api::video_render& request) {
    log(host, request, "vokla::out::fsm::startup_states::on_event");
}

startup::startup(system& host, const api::start& cause) : startup_states("startup", host, cause) {
    st_session_start(host.signalling());
}

verify_login::verify_login(system& host, const api::initiate_outgoing_session& cause)
    : startup_states("verify_login", host, cause),
      timeout_(host.queue(), quib::sys::milliseconds(host.settings().reserved_delay_2)) {
    host.notify_state(vokla_state_calling);
    if (host.info().registered) host.post(go_next{});
}

wait_for_allocation_info::wait_for_allocation_info(system& host, const go_next& cause)
    : startup_states("wait_for_allocation_info", host, cause), timeout_(host.queue(), allocation_deadline) {
    host.request_allocation();
}

wait_for_allocation_info::wait_for_allocation_info(system& host, const streg::login_ok& login)
    : startup_states("wait_for_allocation_info", host, login), timeout_(host.queue(), allocation_deadline) {
    host.info().local_address = login.local_address;  // A call that was created before the login has none yet.
    host.request_allocation();
}

initiate_session::initiate_session(system& host, const sts::allocation_info& allocation)
    : base_shared("initiate_session", host, allocation) {
    host.notify_state(vokla_state_invitation_sent);
    host.apply_allocation_info(allocation);
    if (ready_to_tell_peer(host, allocation)) host.start_media_negotiation();
}

void initiate_session::on_event(system& host, const sts::trying& trying) {
    log(host, trying, "vokla::out::fsm::initiate_session::on_event");
}

void initiate_session::on_event(system& host, const rmnet::connection_info& report) {
    constexpr const char* function = "vokla::out::fsm::initiate_session::on_event";
    log(host, report, function);
    if (ready_after(host, report, function)) host.start_media_negotiation();
}

ringing_states::ringing_states(const char* name, system& host, const any_cause& cause, const session_description& peer)
    : base_shared(name, host, cause), host_(host) {
    host.notify_state(vokla_state_ringback);
    ring(peer);
}

void ringing_states::ring(const session_description& peer) {
    host_.play_ringback(peer.media);
    host_.report_billing_and_forwarding(peer.custom);
}

void ringing_states::ring_again(const session_description& peer) {
    host_.stop_ringback();
    ring(peer);
}

local_ringback::local_ringback(system& host, const sts::ringback& ringing)
    : ringing_states("local_ringback", host, ringing, ringing.description) {}

void local_ringback::on_event(system& host, const sts::ringback& ringing) {
    log(host, ringing, "vokla::out::fsm::local_ringback::on_event");
    ring_again(ringing.description);
}

progress::progress(system& host, const sts::progress& news)
    : ringing_states("progress", host, news, news.description) {}

void progress::on_event(system& host, const sts::progress& news) {
    log(host, news, "vokla::out::fsm::progress::on_event");
    ring_again(news.description);
}

void progress::on_event(system& host, const api::send_dtmf& request) {
    log(host, request, "vokla::out::fsm::progress::on_event");
    host.send_early_dtmf(request.digit);
}

}  // namespace vokla::out::fsm

std::shared_ptr<vokla::session_service> vokla::out::create_service(std::shared_ptr<service_create_info> info) {
    const auto service = std::make_shared<call_service<system, fsm::start>>(info);
    service->start_worker();
    return service;
}
