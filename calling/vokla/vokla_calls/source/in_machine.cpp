// The machine of an incoming call, up to the caller's acknowledgement. From there on it runs the shared states.

#include "call_service.h"
#include "in_system.h"
#include "states/shared_states.h"

namespace vokla::in::fsm {

using namespace ss;

class startup;
class alerting;
class wait_allocation_info;
class accepting;
class decline;

// clang-format off

class start : public base_shared {
public:
    using transitions = list<to<startup, api::start>,
                             to<final,   api::stop>,
                             to<decline, api::decline_incoming, api::hangup>>;
    using handles = list<base_shared::handles, api::set_ringing_info>;

    explicit start(system& host) : base_shared("start", host) {}

    using base_shared::on_event;
    void on_event(system& host, const api::set_ringing_info& request);
};

/// The base of the states before the answer. From them a call ends without a tone.
class presenting_states : public base_shared {
public:
    using transitions = list<to<final,   api::stop, streg::login_failed, sts::released>,
                             to<decline, api::decline_incoming, api::hangup>>;
    using handles = list<base_shared::handles, media_choice>;

    using base_shared::on_event;
    void on_event(system& host, const api::video_render& request);

protected:
    using base_shared::base_shared;
};

/// Waits for the application to show the call to the user.
class startup : public presenting_states {
public:
    using transitions = list<presenting_states::transitions, to<alerting, api::incoming_ack>>;
    using handles = list<presenting_states::handles, api::set_ringing_info>;

    startup(system& host, const api::start& cause);

    using presenting_states::on_event;
    void on_event(system& host, const api::set_ringing_info& request);
};

/// Rings for as long as the state lasts.
class alerting : public presenting_states {
public:
    using transitions = list<presenting_states::transitions, to<wait_allocation_info, api::accept_incoming>>;
    using handles = list<presenting_states::handles, api::set_ringing_info, api::ringer_cmd, rmnet::connection_info>;

    alerting(system& host, const api::incoming_ack& cause);
    ~alerting() override { host_.stop_ringing(); }

    using presenting_states::on_event;
    void on_event(system& host, const api::set_ringing_info& request);
    void on_event(system& host, const api::ringer_cmd& request);
    void on_event(system& host, const rmnet::connection_info& report);

private:
    system& host_;
};

/// Asks for relay tokens when the invitation has not brought one for each medium.
class wait_allocation_info : public presenting_states {
public:
    using transitions = list<presenting_states::transitions,
                             to<accepting, sts::allocation_info, go_next>,
                             to<decline,   sts::allocation_failed>>;
    using handles = list<presenting_states::handles, rmnet::connection_info, rmch::incoming_frame_rate>;

    wait_allocation_info(system& host, const api::accept_incoming& cause);

    using presenting_states::on_event;
    void on_event(system& host, const rmnet::connection_info& report);
};

/// Answers once the streams have reported, and a plain peer has been connected to, and waits for the caller's
/// acknowledgement.
class accepting : public base_shared, private gathering_shared {
public:
    using transitions = list<ending_edges, to<connect_ack, sts::accept_ack>>;
    using handles = list<base_shared::handles, rmnet::connection_info, rmch::incoming_frame_rate>;

    accepting(system& host, const sts::allocation_info& allocation);
    accepting(system& host, const go_next& cause);

    using base_shared::on_event;
    void on_event(system& host, const rmnet::connection_info& report);
    void on_event(system& host, const rmnet::connection_status& report);
    void on_event(system& host, const rmnet::comp_status& report);

private:
    void answer(system& host);

    bool connecting_ = false;
};

class decline : public base_shared {
public:
    using transitions = to<final, api::stop, sts::released>;
    using handles = list<base_shared::handles, rmnet::connection_info>;

    decline(system& host, const api::decline_incoming& request);
    decline(system& host, const api::hangup& request);
    decline(system& host, const sts::allocation_failed& cause);

    using base_shared::on_event;
    void on_event(system&, const rmnet::connection_info&) {}
};

// clang-format on

void start::on_event(system& host, const api::set_ringing_info& request) {
    log(host, request, "vokla::in::fsm::start::on_event");
    host.set_ringing_info(request.ringing);
}

void presenting_states::on_event(system& host, const api::video_render& request) {
    log(host, request, "vokla::in::fsm::presenting_states::on_event");
}

startup::startup(system& host, const api::start& cause) : presenting_states("startup", host, cause) {
    host.report_pstn_info();
}

void startup::on_event(system& host, const api::set_ringing_info& request) {
    log(host, request, "vokla::in::fsm::startup::on_event");
    host.set_ringing_info(request.ringing);
}

alerting::alerting(system& host, const api::incoming_ack& cause)
    : presenting_states("alerting", host, cause), host_(host) {
    const st_session_offer no_early_media{};
    st_session_ring_incoming(host.signalling(), &no_early_media);
    host.start_ringing();
    host.notify_state(vokla_state_alerting);
}

void alerting::on_event(system& host, const api::set_ringing_info& request) {
    log(host, request, "vokla::in::fsm::alerting::on_event");
    host.set_ringing_info(request.ringing);
    host.start_ringing();
}

void alerting::on_event(system& host, const api::ringer_cmd& request) {
    log(host, request, "vokla::in::fsm::alerting::on_event");
    const bool mute = request.command == api::ringer_cmd::mute;
    mute ? host.stop_ringing() : host.start_ringing();
    host.notify_info(mute ? vokla_info_ringer_muted : vokla_info_ringer_unmuted);
}

void alerting::on_event(system& host, const rmnet::connection_info& report) {
    log(host, report, "vokla::in::fsm::alerting::on_event");
    host.set_stream_connection_info(!report.is_rtcp, report.stream, report.data);
}

wait_allocation_info::wait_allocation_info(system& host, const api::accept_incoming& cause)
    : presenting_states("wait_allocation_info", host, cause) {
    host.leave_out_media_not_offered();
    if (host.has_enough_tokens()) {
        host.create_needed_streams();
        host.post(go_next{});
    } else {
        host.request_allocation();
    }
}

void wait_allocation_info::on_event(system& host, const rmnet::connection_info& report) {
    log(host, report, "vokla::in::fsm::wait_allocation_info::on_event");
    host.set_stream_connection_info(!report.is_rtcp, report.stream, report.data);
}

accepting::accepting(system& host, const sts::allocation_info& allocation)
    : base_shared("accepting", host, allocation) {
    host.set_allocation_info(allocation);
    host.create_needed_streams();
    if (ready_to_tell_peer(host, allocation)) answer(host);
}

accepting::accepting(system& host, const go_next& cause) : base_shared("accepting", host, cause) {
    if (ready_to_tell_peer(host, cause)) answer(host);
}

void accepting::on_event(system& host, const rmnet::connection_info& report) {
    log(host, report, "vokla::in::fsm::accepting::on_event");
    if (ready_after(host, report)) answer(host);
}

void accepting::on_event(system& host, const rmnet::connection_status& report) {
    log(host, report, "vokla::in::fsm::accepting::on_event");
    host.process_connection_status(report.stream, report.status, !report.is_rtcp);
    if (std::exchange(connecting_, host.connecting_plain_peer()) && !connecting_) host.accept();
}

void accepting::on_event(system& host, const rmnet::comp_status& report) {
    log(host, report, "vokla::in::fsm::accepting::on_event");
    if (!report.is_rtcp) host.process_comp_status(report.stream, report.connection_type);
}

// The answer is taken before the connection, which would have it give the direction of the call in force.
void accepting::answer(system& host) {
    if (!host.prepare_answer()) return;
    connecting_ = host.connect_plain_peer();
    if (!connecting_) host.accept();
}

decline::decline(system& host, const api::decline_incoming& request) : base_shared("decline", host, request) {
    host.reject(static_cast<st_session_reject_kind>(request.reason));
}

decline::decline(system& host, const api::hangup& request) : base_shared("decline", host, request) {
    host.reject(st_session_reject_kind::decline);
}

decline::decline(system& host, const sts::allocation_failed& cause) : base_shared("decline", host, cause) {
    constexpr st_session_reject_kind no_allocation{6};  // The caller hears "temporarily unavailable".
    host.reject(no_allocation);
}

}  // namespace vokla::in::fsm

std::shared_ptr<vokla::session_service> vokla::in::create_service(std::shared_ptr<service_create_info> info) {
    return std::make_shared<call_service<system, fsm::start>>(info);
}

std::shared_ptr<vokla::session_service> vokla::in::offer_service(
    st_protocol::service* protocol, std::uintptr_t session,
    const std::function<std::shared_ptr<service_create_info>()>& describe) {
    constexpr std::int16_t temporarily_unavailable = 480;
    auto service = quib::guarded(logger("vokla::st_reg::on_callback"), [&] { return create_service(describe()); });
    if (service) return service;
    st_protocol_reject_incoming_session(protocol, session, temporarily_unavailable);
    st_protocol_destroy_session_handle(protocol, session);
    return nullptr;
}
