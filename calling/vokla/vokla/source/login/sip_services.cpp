/*
 * Wraps the C interfaces of the protocol, registration and account services and turns their
 * callbacks into events on the owner's queue. The protocol is created first, because the other two
 * are built on its handle, and it is destroyed last. Requests go straight to the registration
 * service, and their outcome comes back later as a `streg` event. The account service exists only
 * from a subscription until logout or destruction.
 */
#include "login/sip_services.h"

#include "st_acctinfo/st_acctinfo.h"
#include "st_reg/st_reg.h"
#include "vokla_handles/events.h"
#include "vokla_types/generic_service.h"

namespace vokla {

namespace streg = fsm::event::streg;

namespace {

constexpr std::int32_t own_thread = quib::sys::normal;
constexpr std::int32_t version_major = 1;

// The cast is unchecked: the callback's code alone tells which record `data` points to, so each
// case must name the type that belongs to its code.
template <class Record>
const Record& as(const void* data) {
    return *static_cast<const Record*>(data);
}

st_protocol_handle create_st_protocol(const settings& values, callstat_handle statistics) {
    // The list of custom types is a span over this one local, which must therefore stay alive
    // until st_protocol_create has returned.
    const counted_string custom_type = to_counted_string(custom_data_type);
    // Without a proxy the SIP servers' setting is passed as the local address; with any type of
    // proxy, the `sip_proxy` setting takes its place.
    const bool direct = values.proxy.type == VOKLA_PROXY_NONE;
    const tag_st_protocol_create_info info{
        .thread_mode = own_thread,
        .required_major = version_major,
        .detailed_log = values.detailed_signaling_log,
        .local_address = to_counted_string(direct ? values.sip_servers : values.sip_proxy),
        .use_tcp = values.use_tcp_for_sip,
        .custom_types = rmp_array::of(std::span(&custom_type, 1)),
        .session_expires = values.session_timer,
        .min_se = values.session_min_timer,
        .proxy = values.proxy.get_c_form(),
        .callstat = statistics};
    return st_protocol_create(&info);
}

st_reg_handle create_st_reg(st_protocol_handle protocol, callstat_handle statistics) {
    const tag_st_reg_create_info info{.thread_priority = own_thread,
                                      .version_major = version_major,
                                      .protocol_handle = protocol,
                                      .callstat = statistics};
    return st_reg_create(&info);
}

st_acctinfo_handle create_st_acctinfo(st_protocol_handle protocol) {
    const tag_st_acctinfo_create_info info{
        .thread_priority = own_thread, .version_major = version_major, .protocol_handle = protocol};
    return st_acctinfo_create(&info);
}

// Both keep-alive bounds come from one O-Keepalive header, as its `min` and `max` parameters.
streg::login_ok logged_in(const st_reg_login_info& info) {
    streg::login_ok result{.local_address = to_string(info.local_address), .server_port = info.server_port};
    const orsolo_extension_helper headers(info.custom.headers);
    headers.get(result.keep_alive_minimum, "O-Keepalive", "min");
    headers.get(result.keep_alive_maximum, "O-Keepalive", "max");
    return result;
}

// The remote side, which is calling, goes in as the first party and the local user as the second.
// The protocol handle and session are stored so that the call can be taken up later, which is why
// the protocol must outlive the result.
std::shared_ptr<in::service_create_info> describe_incoming(const st_protocol::incoming_session& call,
                                                           st_protocol_handle protocol) {
    const st_session_params& offer = call.params;
    auto info = std::make_shared<in::service_create_info>(
        remote_party{.address = to_string(offer.remote_user), .display = to_string(offer.remote_name)},
        remote_party{.address = to_string(offer.local_user), .display = to_string(offer.local_name)},
        session_description(offer.description.media, offer.custom));
    info->protocol = protocol;
    info->protocol_session = call.session;
    info->refresher_uac = call.refresher_uac;
    info->refresh_interval = call.refresh_interval;
    return info;
}

void offer_incoming(const st_protocol::incoming_session& call, st_protocol_handle protocol,
                    quib::sf::event_queue& owner) {
    // The lambda refers to `call`, which is the callback's data, so it may run only during this
    // function. When offer_service returns null there is nothing to present and no event is
    // posted.
    if (auto service = in::offer_service(protocol, call.session, [&] { return describe_incoming(call, protocol); }))
        owner.post(streg::new_incoming_session{.service = std::move(service)});
}

// On the registration service's thread.
void on_registration(int code, const void* data, st_protocol_handle protocol, quib::sf::event_queue& owner) {
    // Runs outside the machine's thread, so it touches no state of the system and only posts.
    // Codes without a case are ignored.
    switch (code) {
        case st_reg_registered: return owner.post(logged_in(as<st_reg_login_info>(data)));
        case st_reg_login_failed:
            return owner.post(
                streg::login_failed{.cause = static_cast<std::int32_t>(as<st_reg_login_failure>(data).cause)});
        case st_reg_auth_required:
            return owner.post(streg::authenticating{.challenge = to_string(as<counted_string>(data))});
        case st_reg_network_error:
            return owner.post(streg::network_error{.cause = as<st_reg_network_failure>(data).cause});
        case st_reg_logged_out:
        // A failed unregistration counts as a logout too. The relogin state waits for `logout_ok`,
        // and without this it would stay there until a stop.
        case st_reg_unregister_failed: return owner.post(streg::logout_ok{});
        case st_reg_incoming_session: return offer_incoming(as<st_reg_incoming_info>(data).call, protocol, owner);
        default: return;
    }
}

// On the account-information service's thread.
void on_account(int code, const void* data, quib::sf::event_queue& owner) {
    // Reports with another code, or without a billing+xml entry, are dropped silently.
    if (code != st_acctinfo_received) return;
    if (const extension_entry* document = find_key_value("billing+xml", as<rmp_custom_params>(data).params))
        owner.post(fsm::event::stacct::account_info{.text = to_string(document->value)});
}

}  // namespace

// Each wrapper's service runs for as long as the wrapper lives.

class sip_services::st_protocol_w : public generic_service<tag_st_protocol_create_info, st_protocol_handle> {
public:
    // No callback is passed here, unlike in the other two wrappers: incoming sessions are reported
    // through the registration service.
    st_protocol_w(const settings& values, callstat_handle statistics)
        : generic_service(create_st_protocol(values, statistics),
                          {st_protocol_destroy, st_protocol_register_cb, st_protocol_unregister_cb}) {
        // Started in the constructor's body, when the base already holds the handle. The
        // destructor mirrors this: its body stops the service before the base's destructor runs.
        st_protocol_start(handle());
    }
    ~st_protocol_w() { st_protocol_stop(handle()); }
};

class sip_services::st_reg : public generic_service<tag_st_reg_create_info, st_reg_handle> {
public:
    // The callback keeps the protocol handle and a reference to the queue, so both must outlive
    // this object.
    st_reg(st_protocol_handle protocol, callstat_handle statistics, quib::sf::event_queue& owner)
        : generic_service(create_st_reg(protocol, statistics),
                          {st_reg_destroy, st_reg_register_cb, st_reg_unregister_cb},
                          [protocol, &owner](int code, void* data) { on_registration(code, data, protocol, owner); }) {
        st_reg_start(handle());
    }
    ~st_reg() { st_reg_stop(handle()); }
};

class sip_services::st_acctinfo : public generic_service<tag_st_acctinfo_create_info, st_acctinfo_handle> {
public:
    st_acctinfo(st_protocol_handle protocol, quib::sf::event_queue& owner)
        : generic_service(create_st_acctinfo(protocol),
                          {st_acctinfo_destroy, st_acctinfo_register_cb, st_acctinfo_unregister_cb},
                          [&owner](int code, void* data) { on_account(code, data, owner); }) {
        st_acctinfo_start(handle());
    }
    ~st_acctinfo() { st_acctinfo_stop(handle()); }
};

// The registration's initializer calls protocol(), which reads `protocol_`. Members are
// initialized in the order of their declaration, so `protocol_` must stay declared before
// `registration_`.
sip_services::sip_services(const settings& values, callstat_handle statistics, quib::sf::event_queue& owner)
    : owner_(owner),
      protocol_(std::make_unique<st_protocol_w>(values, statistics)),
      registration_(std::make_unique<st_reg>(protocol(), statistics, owner)) {}

sip_services::~sip_services() {
    // The order matters. Both users of the protocol go first, so no further offer can be posted;
    // then the offers still queued are discarded while `protocol_` is alive. Discarding earlier
    // would let a new offer slip in behind it.
    account_.reset();
    registration_.reset();
    // A call that is still waiting to be presented needs the protocol in order to end.
    owner_.discard(streg::new_incoming_session::id);
}

st_protocol_handle sip_services::protocol() const { return protocol_->handle(); }

void sip_services::login(const std::string& user, const std::string& alias, const orsolo_extension_helper& headers) {
    const st_reg_login_params params{
        .user = to_counted_string(user), .alias = to_counted_string(alias), .custom = {.headers = headers.get_list()}};
    // The answer arrives as an event: `login_ok`, `authenticating`, `login_failed` or
    // `network_error`.
    st_reg_login(registration_->handle(), &params);
}

void sip_services::authenticate(const orsolo_extension_helper& headers) {
    const st_reg_auth_params answer{.headers = headers.get_list()};
    st_reg_auth_response(registration_->handle(), &answer);
}

// The new service is built before the old one is released, so the two overlap for a moment, and if
// building raises, the earlier subscription stays.
void sip_services::subscribe_to_account() { account_ = std::make_unique<st_acctinfo>(protocol(), owner_); }

void sip_services::logout() {
    // The subscription ends first, so account reports stop before the registration is given up.
    account_.reset();
    st_reg_logout(registration_->handle());
}

}  // namespace vokla
