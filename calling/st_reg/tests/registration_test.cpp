#include <gmock/gmock.h>

#include "fake_media_servers/stun_server.h"
#include "sip_fixture/protocol_client.h"
#include "st_reg/st_reg.h"
#include "test_support/log_capture.h"

namespace {

using namespace sip_fixture;
using namespace std::chrono_literals;
using fake::sip_message;
using quib::sys::clock;
using testing::HasSubstr;

void collect(int code, void* data, void* box) {
    report copy{code};
    if (code == st_reg_registered) copy.status = static_cast<st_reg_login_info*>(data)->server_port;
    if (code == st_reg_network_error) copy.cause = static_cast<st_reg_network_failure*>(data)->cause;
    if (code == st_reg_incoming_session)
        copy.params = st_protocol::session_params::from(static_cast<st_reg_incoming_info*>(data)->call.params);
    if (code == st_reg_login_failed) {
        copy.cause = static_cast<int>(static_cast<st_reg_login_failure*>(data)->cause);
        copy.seconds = static_cast<int>(static_cast<st_reg_login_failure*>(data)->retry_after);
    }
    static_cast<report_box*>(box)->put(copy);
}

std::string port_of(const fake::sip_server& server) { return std::to_string(server.where().port); }

/// Makes the server answer so to every message that `matches`; a status of 0 is silence.
void answer_with(fake::sip_server& server, int status, const std::function<bool(const sip_message&)>& matches,
                 const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    server.intercept([=, &server](const sip_message& request) {
        if (!matches(request)) return false;
        sip_message answer = request.answer(status);
        answer.headers.insert(answer.headers.end(), headers.begin(), headers.end());
        if (status) server.send(answer);
        return true;
    });
}

bool anything(const sip_message&) { return true; }
bool has_credentials(const sip_message& request) { return request.has("Authorization"); }
const std::pair<std::string, std::string> challenge{"WWW-Authenticate", R"(Digest realm="r", nonce="again")"};

struct Login : testing::Test {
    Login() {
        server.record();
        configure(port_of(server));
    }
    ~Login() override { st_reg_destroy(service); }

    void configure(const std::string& ports) { settings.write("LoginPinholeDuration=100\nCsServerPortStr=" + ports); }

    void start(const std::string& servers = "127.0.0.1") {
        st_reg_destroy(service);
        protocol.emplace("unused", protocol_client::options{.servers = servers, .takes_calls = false});
        const tag_st_reg_create_info info{1, 1, 0, *protocol, false, protocol->statistics};
        service = st_reg_create(&info);
        st_reg_register_cb(service, collect, &reports);
        st_reg_start(service);
    }

    void request_login() {
        const st_reg_login_params params{vokla::to_counted_string("alice")};
        st_reg_login(service, &params);
    }

    void answer_challenge() {
        request_login();
        ASSERT_EQ(reports.take().code, st_reg_auth_required);
        const rmp::custom_params answer = good_cookie();
        const rmp_custom_params plain = answer.get();
        st_reg_auth_response(service, &plain);
    }

    report log_in() {
        answer_challenge();
        return reports.take();
    }

    /// Logged in with those headers in the server's acceptance, and with what was sent so far taken.
    void log_in_with(const std::vector<std::pair<std::string, std::string>>& headers) {
        answer_with(server, 200, has_credentials, headers);
        start();
        log_in();
        server.received.drain();
    }

    /// Returns when the machine has handled all that came before.
    void settle() { st_reg_unregister_cb(service, 0); }

    void log_out() {
        st_reg_logout(service);
        EXPECT_EQ(reports.take().code, st_reg_logged_out);
    }

    const test_support::log_capture log;
    temp_settings settings;
    fake::sip_server server;
    std::optional<protocol_client> protocol;
    report_box reports;
    st_reg_handle service = nullptr;
};

TEST_F(Login, FailsOverFromPortToPortAndStartsOnTheGoodOneNextTime) {
    const test_support::reserved_port refusing;
    fake::sip_server busy;
    busy.record();
    answer_with(busy, 503, anything);
    configure(std::to_string(refusing.local().port) + ", " + port_of(busy) + ",," + port_of(server));

    for (int run = 0; run < 2; ++run) {
        start();
        EXPECT_EQ(log_in().status, server.where().port);
        log_out();
    }
    EXPECT_EQ(busy.received.drain().size(), 1u);
}

TEST_F(Login, AForbiddenOrARetryAfterTriesNoFurtherPort) {
    fake::sip_server first;
    configure(port_of(first) + ' ' + port_of(server));
    start();
    for (const auto& [status, retry_after, cause] : {std::tuple{403, 0, 4}, {503, 30, 1}}) {
        answer_with(first, status, anything, {{"Retry-After", std::to_string(retry_after)}});
        request_login();
        const report failure = reports.take();
        EXPECT_EQ(std::tuple(failure.code, failure.cause, failure.seconds),
                  std::tuple(st_reg_login_failed, cause, retry_after));
        log_out();
    }
    EXPECT_FALSE(server.received.try_take());
}

TEST_F(Login, SilenceOrASecondChallengeAfterTheAnswerIsAFailure) {
    start();
    answer_with(server, 401, has_credentials, {challenge});
    EXPECT_EQ(log_in().cause, static_cast<int>(st_reg_login_cause::forbidden));
    log_out();

    server.received.drain();
    answer_with(server, 0, has_credentials);
    answer_challenge();
    server.received.take_until(has_credentials);
    clock::advance(20s);
    EXPECT_EQ(reports.take().cause, static_cast<int>(st_reg_login_cause::no_answer));
}

TEST_F(Login, WithoutAServerAddressFailsAtOnce) {
    for (const char* servers : {"nowhere.invalid", " , "}) {
        start(servers);
        request_login();
        EXPECT_EQ(reports.take().cause, static_cast<int>(st_reg_login_cause::no_server_address));
    }
}

TEST_F(Login, RefreshAndKeepAliveComeWhenTheServerAsks) {
    log_in_with({{"O-Ping-Expires", "500"}, {"O-Keepalive", "min = 300, max=400"}});
    clock::advance(250s);
    settle();
    EXPECT_FALSE(log.contains("timer expire, "));
    clock::advance(50s);
    EXPECT_EQ(server.received.take().kind(), "ORSOLOREF");
    clock::advance(200s);
    EXPECT_EQ(server.received.take().kind(), "INFO");
}

TEST_F(Login, ARefreshIntervalBeyond32BitsOfMillisecondsKeepsItsLength) {
    // 4294968 s are 4294968000 ms, which 32 bits would wrap to 704 ms.
    log_in_with({{"O-Ping-Expires", "4294968"}});
    clock::advance(1s);
    settle();
    EXPECT_FALSE(log.contains("REGISTER timer expire"));
    clock::advance(4294968s);
    server.await("INFO");
}

TEST_F(Login, AnIntervalOfZeroDoesNotTurnTheNextLoginIntoALogout) {
    answer_with(server, 200, has_credentials, {{"O-Ping-Expires", "soon"}});
    start();
    log_in();
    log_out();
    EXPECT_EQ(log_in().code, st_reg_registered);
    EXPECT_EQ(log.count("start_re_register_timer INVALID Timer Value"), 2);
}

TEST_F(Login, ThePinholeIsMeasuredStoredAndForgottenWithTheConnection) {
    const std::string address = test_support::private_loopback_address();
    const fake::stun_server pinhole({.address = address, .tcp_port = server.where().port});
    settings.write("CsPinholeServer=" + address + "\nCsServerPortStr=" + port_of(server));
    answer_with(server, 200, has_credentials, {{"O-Keepalive", "min=1, max=1"}});
    start();
    log_in();

    ASSERT_TRUE(log.await("handle_set_pinhole_value"));
    server.await("ORSOLOREF");
    EXPECT_THAT(settings.text(), HasSubstr("LoginPinholeDuration=1\n"));

    server.drop_connections();
    EXPECT_EQ(reports.take().code, st_reg_network_error);
    EXPECT_THAT(settings.text(), testing::Not(HasSubstr("LoginPinholeDuration")));
}

TEST_F(Login, AChallengedRefreshEndsTheRegistration) {
    answer_with(server, 401, [](const sip_message& request) { return request.kind() == "INFO"; }, {challenge});
    start();
    log_in();
    clock::advance(1h);
    EXPECT_EQ(reports.await(st_reg_network_error).cause, st_reg_network_failure::registration_refused);
}

// A phone that is switched off logs out, also while the server reads its REGISTER, which it may still accept; one
// whose REGISTER the server has refused has nothing to take back.
TEST_F(Login, AStopWhileRegisteredOrRegisteringLogsOutFirst) {
    enum stage { registered, challenged, answering_the_challenge };
    for (const stage at : {registered, challenged, answering_the_challenge}) {
        SCOPED_TRACE(at);
        start();
        if (at == registered) {
            log_in();
            settle();
        } else {
            request_login();
            reports.await(st_reg_auth_required);
        }
        if (at == answering_the_challenge) {
            // The server has the answer but says nothing yet.
            answer_with(server, 0, [](const sip_message& request) { return request["Expires"] != "0"; });
            server.received.drain();
            const rmp::custom_params answer = good_cookie();
            const rmp_custom_params plain = answer.get();
            st_reg_auth_response(service, &plain);
            server.await("REGISTER");
        }
        server.received.drain();
        ASSERT_TRUE(st_reg_stop(service));
        std::vector<std::string> kinds;
        for (const sip_message& each : server.received.drain()) kinds.push_back(each.kind() + ' ' + each["Expires"]);
        EXPECT_EQ(kinds, at == challenged ? std::vector<std::string>{} : std::vector<std::string>{"REGISTER 0"});
    }
}

// A server may ask for the credentials of an un-REGISTER as of any REGISTER; a second challenge is a refusal.
TEST_F(Login, AChallengedLogoutIsAnsweredOnceAlsoAtAStop) {
    const auto withdrawals = [&] {
        std::vector<std::string> sent;
        for (const sip_message& each : server.received.drain())
            if (each["Expires"] == "0") sent.push_back(each.has("Authorization") ? "with credentials" : "without");
        return sent;
    };
    server.challenge_withdrawals();
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping);
        start();
        log_in();
        settle();
        if (stopping) {
            ASSERT_TRUE(st_reg_stop(service));
            EXPECT_EQ(protocol->reports.await(st_protocol_unregister_ok).code, st_protocol_unregister_ok);
        } else {
            log_out();
        }
        EXPECT_EQ(withdrawals(), (std::vector<std::string>{"without", "with credentials"}));
    }

    answer_with(server, 401, [](const sip_message& request) { return request["Expires"] == "0"; }, {challenge});
    start();
    log_in();
    st_reg_logout(service);
    EXPECT_EQ(reports.take().code, st_reg_unregister_failed);
    EXPECT_EQ(withdrawals(), (std::vector<std::string>{"without", "with credentials"}));
}

// The stop closes the connection only after the server has answered the logout, or has had its half second.
TEST_F(Login, AStopDuringALogoutWaitsForItsAnswer) {
    test_support::mailbox<sip_message> logouts;
    server.intercept([&](const sip_message& request) {
        if (request["Expires"] != "0") return false;
        logouts.put(request);
        return true;
    });
    start();
    log_in();
    settle();
    st_reg_logout(service);
    const sip_message logout = logouts.take();
    std::jthread stopping([&] { EXPECT_TRUE(st_reg_stop(service)); });
    ASSERT_TRUE(log.await("state_register_stop_cleanup: "));
    server.send(logout.answer(200));
    EXPECT_EQ(protocol->reports.await(st_protocol_unregister_ok).code, st_protocol_unregister_ok);
}

TEST_F(Login, AnUnansweredLogoutIsGivenUp) {
    start();
    log_in();
    answer_with(server, 0, anything);
    st_reg_logout(service);
    EXPECT_EQ(reports.take().code, st_reg_unregister_failed);
}

TEST_F(Login, ACallIsReportedOnlyWhileRegistered) {
    start();
    request_login();
    reports.await(st_reg_auth_required);
    server.send(peer_invite("alice"));
    server.await("480 INVITE");

    start();
    log_in();
    server.send(peer_invite("alice"));
    EXPECT_EQ(reports.take().params.remote_user, "peer");
}

TEST_F(Login, AStopReturnsInEveryState) {
    const std::function<void()> steps[] = {
        [] {},
        [&] { request_login(); },
        [&] { request_login(), reports.take(); },
        [&] { answer_challenge(); },
        [&] { log_in(); },
        [&] { log_in(), st_reg_logout(service); },
        [&] { log_in(), server.drop_connections(); },
        [&] { log_in(), server.drop_connections(), reports.take(); },
    };
    for (std::size_t round = 0; round < 1000; ++round) {
        start();
        // The later steps wait for the network, so most rounds go to the races at the start.
        steps[round % (round < 80 ? std::size(steps) : 2)]();
        ASSERT_TRUE(st_reg_stop(service));
        ASSERT_TRUE(st_reg_stop(service));
        reports.drain();
    }
}

}  // namespace
