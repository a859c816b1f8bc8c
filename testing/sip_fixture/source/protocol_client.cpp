#include "sip_fixture/protocol_client.h"

namespace sip_fixture {
namespace {

using namespace st_protocol;

template <class Record>
const Record& as(const void* data) {
    return *static_cast<const Record*>(data);
}

void copy_registration_data(report& copy, const void* data) {
    if (copy.code == st_protocol_register_ok) {
        copy.text = vokla::to_string(as<register_ok_info>(data).local_address);
        copy.params.custom = rmp::custom_params(as<register_ok_info>(data).custom);
    } else if (copy.code == st_protocol_register_fail) {
        copy.cause = static_cast<int>(as<register_failure>(data).cause);
        copy.seconds = static_cast<int>(as<register_failure>(data).retry_after);
    } else if (copy.code == st_protocol_register_authenticating) {
        copy.text = vokla::to_string(as<counted_string>(data));
    }
}

void copy_session_data(report& copy, const void* data) {
    copy.handle = as<std::uintptr_t>(data);
    switch (copy.code) {
        case st_protocol_register_incoming_session:
            copy.params = session_params::from(as<incoming_session>(data).params);
            copy.seconds = as<incoming_session>(data).refresh_interval;
            break;
        case st_protocol_subscribe_notification:
            copy.params.custom = rmp::custom_params(as<subscription_event>(data).custom);
            break;
        case st_protocol_allocation_ok:
        case st_protocol_session_authenticating:
        case st_protocol_session_terminate:
        case st_protocol_session_custom_msg:
            copy.params.custom = rmp::custom_params(as<session_data>(data).custom);
            break;
        case st_protocol_allocation_fail: copy.status = as<allocation_failure>(data).status; break;
        case st_protocol_session_ringing:
        case st_protocol_session_progress:
        case st_protocol_session_connected:
        case st_protocol_session_update:
        case st_protocol_session_update_ok:
            copy.params = session_params::from(
                {.description = as<session_info>(data).description, .custom = as<session_info>(data).custom});
            copy.flag = as<session_info>(data).refresher_uac;
            copy.seconds = as<session_info>(data).refresh_interval;
            break;
        case st_protocol_session_connect_fail:
        case st_protocol_session_update_fail:
        case st_protocol_session_timer_fail:
        case st_protocol_session_custom_msg_fail:
            copy.status = as<session_failure>(data).status;
            copy.context = as<session_failure>(data).context;
            break;
        case st_protocol_session_custom_msg_ok: copy.context = as<custom_msg_result>(data).context; break;
        default: break;
    }
}

void collect(int code, void* data, void* box) {
    report copy{code};
    code < st_protocol_register_incoming_session ? copy_registration_data(copy, data) : copy_session_data(copy, data);
    static_cast<report_box*>(box)->put(std::move(copy));
}

std::string value_in(const orsolo_extension_helper& entries, std::string_view name) {
    std::string value = "(absent)";
    entries.get(value, name);
    return value;
}

}  // namespace

std::string report::header(std::string_view name) const { return value_in(params.custom.headers, name); }

std::string report::part(std::string_view name) const { return value_in(params.custom.params, name); }

report report_box::await(int code) {
    return take_until([code](const report& each) { return each.code == code; });
}

std::vector<int> report_box::codes_until(int code) {
    std::vector<int> codes;
    while (codes.empty() || codes.back() != code) codes.push_back(take().code);
    return codes;
}

protocol_client::protocol_client(std::string name) : protocol_client(std::move(name), {}) {}

protocol_client::protocol_client(std::string name, const options& settings) : user(std::move(name)) {
    const tag_st_protocol_create_info info{.thread_mode = 1,
                                           .required_major = 1,
                                           .local_address = vokla::to_counted_string(settings.servers),
                                           .session_expires = settings.session_expires,
                                           .min_se = settings.min_se,
                                           .proxy = settings.proxy.get_c_form(),
                                           .callstat = statistics};
    handle_ = st_protocol_create(&info);
    st_protocol_register_cb(handle_, collect, &reports);
    if (settings.takes_calls) st_protocol_set_notification_cb(handle_, collect, &reports);
    st_protocol_start(handle_);
}

protocol_client::~protocol_client() {
    st_protocol_destroy(handle_);
    callstat_destroy(statistics);
}

void protocol_client::send_register(const test_support::endpoint& server) {
    const login_info login{.user = user, .server = server.address, .port = server.port};
    const st_login_info plain = login.to_c();
    st_protocol_register(handle_, &plain, nullptr);
}

report protocol_client::log_in(const test_support::endpoint& server) {
    send_register(server);
    reports.await(st_protocol_register_authenticating);
    const rmp::custom_params answer = good_cookie();
    const rmp_custom_params plain = answer.get();
    st_protocol_register_auth_response(handle_, &plain);
    return reports.await(st_protocol_register_ok);
}

rmp::custom_params good_cookie() {
    rmp::custom_params answer;
    answer.headers.add("O=good; T=secret-cookie", "O-Cookie");
    return answer;
}

session_params audio_call(const std::string& callee) {
    session_params params{{.remote_user = callee}};
    params.description.name = "127.0.0.1";
    params.description.media.push_back(
        {.codecs = {{0, "PCMU", 8000}}, .connection_mode = rmp_mode_send_receive, .port = 8000});
    return params;
}

const std::string peer_sdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.9\r\ns=-\r\nc=IN IP4 127.0.0.9\r\nt=0 0\r\nm=audio 9000 RTP/AVP 8\r\n";

fake::sip_message peer_invite(const std::string& callee, const std::string& call_id) {
    return fake::sip_request("INVITE", "<sip:peer@127.0.0.1>;tag=fake", "<sip:" + callee + "@127.0.0.1>", call_id)
        .with_body("application/sdp", peer_sdp);
}

fake::sip_message peer_request(const std::string& method, const fake::sip_message& in_dialog, int cseq) {
    const bool peer_is_from = in_dialog.user_in("From") == "peer";
    return fake::sip_request(method, in_dialog[peer_is_from ? "From" : "To"], in_dialog[peer_is_from ? "To" : "From"],
                             in_dialog["Call-ID"], cseq);
}

void play_peer(fake::sip_server& server) {
    server.record();
    server.intercept([](const fake::sip_message& message) {
        return message.user_in("To") == "peer" || message.user_in("From") == "peer";
    });
}

}  // namespace sip_fixture
