#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include "sip_fixture/protocol_client.h"
#include "test_support/log_capture.h"

namespace {

using namespace sip_fixture;
using fake::sip_message;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;

struct Registration : testing::Test {
    Registration() { server.record(); }

    void leave_answers_to_the_test() {
        server.intercept([](const sip_message&) { return true; });
    }

    fake::sip_server server;
    protocol_client alice{"alice"};
};

TEST_F(Registration, RunsFromChallengeToWithdrawal) {
    EXPECT_EQ(alice.log_in(server.where()).text, "127.0.0.1");
    const sip_message first = server.await("REGISTER"), second = server.await("REGISTER");
    const std::string host = server.where().text() + ";transport=tcp";
    EXPECT_EQ(first.start_line, "REGISTER sip:" + host + " SIP/2.0");
    EXPECT_EQ(first["Contact"], "<sip:alice@" + host + ">");
    EXPECT_THAT(first["Via"], MatchesRegex("SIP/2.0/TCP 127.0.0.1:5061;branch=z9hG4bK-[-0-9a-f]{36}"));
    EXPECT_EQ(second["Via"] + second["CSeq"], first["Via"] + "2 REGISTER");

    st_protocol_register_refresh(alice);
    st_protocol_register_refresh(alice);
    st_protocol_register_keepalive(alice);
    st_protocol_unregister(alice);
    const sip_message refresh = server.await("INFO"), next_refresh = server.await("INFO");
    EXPECT_EQ(next_refresh["Call-ID"] + next_refresh["CSeq"], refresh["Call-ID"] + "2 INFO");
    EXPECT_EQ(server.await("ORSOLOREF").text(),
              "ORSOLOREF sip:alice@" + host + " SIP/2.0\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(server.await("REGISTER").has("Authorization"));
    EXPECT_THAT(alice.reports.codes_until(st_protocol_unregister_ok), ElementsAre(st_protocol_unregister_ok));
}

TEST_F(Registration, EachFailureHasItsCauseAndAProvisionalAnswerIsNone) {
    leave_answers_to_the_test();
    for (const auto& [status, cause] : {std::pair{401, 0}, {408, 1}, {486, 2}, {503, 2}, {403, 3}, {500, 4}}) {
        alice.send_register(server.where());
        const sip_message request = server.await("REGISTER");
        server.send(request.answer(100));
        server.send(request.answer(status).with("Retry-After", "30 (busy)"));

        const report failure = alice.reports.take();
        EXPECT_EQ(failure.code, st_protocol_register_fail);
        EXPECT_EQ(failure.cause, cause) << status;
        EXPECT_EQ(failure.seconds, status == 401 ? 0 : 30);
    }
}

TEST_F(Registration, MalformedAnswersAreNoSuccessAndABrokenStreamFailsOnce) {
    leave_answers_to_the_test();
    alice.send_register(server.where());
    const sip_message accepted = server.await("REGISTER").answer(200);

    server.send(accepted.without("Via"));
    server.send(accepted.with_body("multipart/mixed;boundary=x", "no parts"));
    server.send_bytes("alice", "SIP/2.0 200 OK\r\nContent-Length: -1\r\n\r\n");
    server.drop_connections();

    EXPECT_THAT(alice.reports.codes_until(st_protocol_register_connection_fail),
                ElementsAre(st_protocol_register_fail, st_protocol_register_connection_fail));
    st_protocol_register_keepalive(alice);
    st_protocol_destroy_register(alice);
    EXPECT_FALSE(alice.reports.try_take());
}

TEST_F(Registration, ARefusedPortABadAddressAndAResetEachFailOnce) {
    const test_support::reserved_port closed;
    const test_support::tcp_listener resetting;
    for (const auto& where : {closed.local(), test_support::endpoint{"name.invalid", 1}, resetting.local()}) {
        alice.send_register(where);
        if (where == resetting.local()) resetting.accept().reset();
        EXPECT_EQ(alice.reports.take().code, st_protocol_register_connection_fail);
    }
    alice.send_register(server.where());
    EXPECT_EQ(alice.reports.take().code, st_protocol_register_authenticating);
}

TEST_F(Registration, ANewOneIgnoresTheOldConnection) {
    const test_support::tcp_listener old_server;
    alice.send_register(old_server.local());
    test_support::tcp_stream old_connection = old_server.accept();

    alice.send_register(server.where());
    server.await("REGISTER");
    old_connection.reset();

    EXPECT_EQ(alice.reports.take().code, st_protocol_register_authenticating);
}

// The server's late acceptance of the login, after the un-REGISTER has gone out, is not the un-REGISTER's answer.
TEST_F(Registration, EachAnswerMeetsItsOwnRequest) {
    test_support::mailbox<sip_message> held;
    server.intercept([&](const sip_message& message) {
        if (message.kind() != "REGISTER" || !(message.has("Authorization") || message["Expires"] == "0")) return false;
        held.put(message);
        return true;
    });
    alice.send_register(server.where());
    alice.reports.await(st_protocol_register_authenticating);
    const rmp::custom_params answer = good_cookie();
    const rmp_custom_params plain = answer.get();
    st_protocol_register_auth_response(alice, &plain);
    const sip_message login = held.take();
    st_protocol_unregister(alice);
    const sip_message logout = held.take();

    server.send(login.answer(200));
    server.send(logout.answer(500));
    EXPECT_EQ(alice.reports.take().code, st_protocol_unregister_fail);
}

// A challenge of the INFO refresh, crossing the un-REGISTER, is the refresh's: the un-REGISTER is neither sent again
// nor failed, and its own answer is its outcome.
TEST_F(Registration, AChallengeOfTheRefreshIsNotTheWithdrawals) {
    test_support::mailbox<sip_message> held;
    server.intercept([&](const sip_message& message) {
        if (message.kind() != "INFO" && !(message.kind() == "REGISTER" && message["Expires"] == "0")) return false;
        held.put(message);
        return true;
    });
    alice.log_in(server.where());
    st_protocol_register_refresh(alice);
    st_protocol_register_refresh(alice);
    const std::vector<sip_message> refreshes = held.take(2);
    st_protocol_unregister(alice);
    const sip_message logout = held.take();

    server.send(refreshes[0].answer(401));
    server.send(refreshes[1].answer(401).with("WWW-Authenticate", R"(Digest realm="r", nonce="info")"));
    server.send(logout.answer(200));
    EXPECT_THAT(alice.reports.codes_until(st_protocol_unregister_ok),
                ElementsAre(st_protocol_register_fail, st_protocol_register_authenticating, st_protocol_unregister_ok));
    EXPECT_FALSE(held.try_take());
}

TEST_F(Registration, WithoutAConnectionARequestFailsLocally) {
    alice.log_in(server.where());
    st_protocol_destroy_register(alice);
    st_protocol_register_refresh(alice);
    EXPECT_EQ(alice.reports.take().code, st_protocol_register_connection_fail);

    const st_protocol::session_params call = audio_call("bob");
    const st_session_params plain = call.to_c();
    const st_protocol_session session = st_protocol_create_session_handle(alice);
    st_protocol_create_outgoing_session(alice, session, &plain);
    st_protocol_get_allocation_info(alice, session, &plain);
    for (const int code : {st_protocol_session_connect_fail, st_protocol_allocation_fail}) {
        const report failure = alice.reports.take();
        EXPECT_EQ(failure.code, code);
        EXPECT_EQ(failure.status, 603);
    }
}

// A callback cannot wait for the close, which was therefore refused: the connection stayed.
TEST_F(Registration, ACallbackMayCloseTheConnection) {
    struct closer {
        st_protocol_handle service;
        test_support::mailbox<bool> asked;
    } closing{alice};
    const quib::callback_cookie cookie = st_protocol_register_cb(
        alice,
        [](int code, void*, void* context) {
            if (code != st_protocol_register_ok) return;
            auto& self = *static_cast<closer*>(context);
            st_protocol_destroy_register(self.service);
            self.asked.put(true);
        },
        &closing);
    alice.log_in(server.where());
    closing.asked.take();
    st_protocol_register_refresh(alice);
    EXPECT_EQ(alice.reports.take().code, st_protocol_register_connection_fail);
    st_protocol_unregister_cb(alice, cookie);
}

TEST_F(Registration, ASlowReaderLosesNothing) {
    constexpr int requests = 100;
    const test_support::tcp_listener slow;
    alice.send_register(slow.local());
    const test_support::tcp_stream connection = slow.accept();
    st_protocol::session_params call = audio_call("bob");
    call.custom.params.add(std::string(80'000, 'x'), "filler");
    const st_session_params plain = call.to_c();
    const st_protocol_session session = st_protocol_create_session_handle(alice);
    for (int sent = 0; sent < requests; ++sent) st_protocol_get_allocation_info(alice, session, &plain);
    st_protocol_destroy_session_handle(alice, session);  // waits until all are written or queued

    std::string unread;
    EXPECT_EQ(sip_message::read(connection, unread)->kind(), "REGISTER");
    for (int read = 0; read < requests; ++read)
        ASSERT_TRUE(sip_message::read(connection, unread)->body.ends_with("--\r\n"));
}

TEST_F(Registration, TheTrafficIsReportedInTheStatistics) {
    alice.log_in(server.where());
    std::string report;
    ASSERT_TRUE(test_support::eventually([&] {
        st_protocol_register_refresh(alice);
        callstat_getstat(alice.statistics, 701, report);
        return !report.empty();
    }));
    EXPECT_THAT(report, HasSubstr(" REGi 0/S0/F0 REGo 2/S1/F1 "));
}

TEST_F(Registration, ASubscriptionHearsNotifiesUntilItIsDropped) {
    alice.log_in(server.where());
    const st_subscribe_params params{vokla::to_counted_string("billing"), 600}, nameless{};
    EXPECT_EQ(st_protocol_create_subscription(alice, &nameless), 0u);
    EXPECT_EQ(st_protocol_create_subscription(alice, nullptr), 0u);
    const st_protocol_subscription subscription = st_protocol_create_subscription(alice, &params);

    st_protocol_subscribe(alice, subscription);
    const sip_message request = server.await("SUBSCRIBE");
    EXPECT_EQ(request["Event"] + request["Expires"], "billing600");
    EXPECT_EQ(alice.reports.take().code, st_protocol_subscribe_ok);
    EXPECT_EQ(alice.reports.take().part("billing+xml"), "<b/>");

    st_protocol_destroy_subscription(alice, subscription);
    st_protocol_unsubscribe(alice, subscription);
    alice.reports.await(st_protocol_unsubscribe_ok);
    server.send(fake::sip_request("NOTIFY", request["To"], request["From"], request["Call-ID"], 2));
    server.await("481 NOTIFY");
}

TEST_F(Registration, OnlyA200AcceptsASubscription) {
    alice.log_in(server.where());
    server.intercept([](const sip_message& message) { return message.kind() == "SUBSCRIBE"; });
    const st_subscribe_params params{vokla::to_counted_string("billing"), 600};
    const st_protocol_subscription subscription = st_protocol_create_subscription(alice, &params);
    // The repeated SUBSCRIBE is the same request, so its answers are told apart only by coming after the code.
    for (const auto& [status, code] : {std::pair{202, st_protocol_subscribe_fail}, {200, st_protocol_subscribe_ok}}) {
        st_protocol_subscribe(alice, subscription);
        const sip_message request = server.await("SUBSCRIBE");
        server.send(request.answer(100));
        server.send(request.answer(status));
        EXPECT_EQ(alice.reports.take().code, code) << status;
    }
}

// What the library sends is read strictly, so that a fault in its writer fails the test that provoked it.
TEST(FakeSipServer, FailsTheTestAtEveryDeviationFromTheWireFormat) {
    using namespace std::string_literals;
    const std::string sound = "INFO sip:h SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1\r\nTo: <sip:a@h>\r\n"
                              "From: <sip:b@h>;tag=1\r\nCall-ID: c\r\nCSeq: 1 INFO\r\nMax-Forwards: 70\r\n"
                              "Content-Length: 0\r\n\r\n";
    const auto changed = [&](std::string_view old, std::string_view fresh) {
        std::string text = sound;
        return text.replace(text.find(old), old.size(), fresh);
    };
    const std::string deviations[] = {changed("INFO sip", "info sip"),
                                      changed("SIP/2.0\r\n", "SIP/2.1\r\n"),
                                      changed("To: ", "To:"),
                                      changed("c\r\n", "c\r\n folded\r\n"),
                                      changed("Call-ID: c", "Call-ID: \"\\\0\""s),
                                      changed("1 INFO", "1 BYE"),
                                      changed("Call-ID: c\r\n", ""),
                                      changed("Via", "X-Via"),
                                      changed("Length: 0", "Length: 00\r\nContent-Length: 0"),
                                      changed(";branch=z9hG4bK1", ";branch=1"),
                                      changed("Max-Forwards: 70\r\n", ""),
                                      changed("From: <sip:b@h>;tag=1", "From: <sip:b@h>"),
                                      changed("INFO sip:h SIP/2.0", "SIP/2.0 200 OK"),
                                      changed("Length: 0\r\n\r\n", "Length: 1\r\n\r\nx")};
    const test_support::tcp_listener listener;
    const test_support::tcp_stream client = test_support::tcp_stream::connect(listener.local());
    const test_support::tcp_stream accepted = listener.accept();
    std::string unread;
    client.write(sound);
    EXPECT_TRUE(fake::sip_message::read(accepted, unread));
    for (const std::string& text : deviations) {
        SCOPED_TRACE(testing::PrintToString(text));
        client.write(text);
        EXPECT_NONFATAL_FAILURE(fake::sip_message::read(accepted, unread), "the library sent malformed SIP");
    }
}

TEST(ProtocolService, RefusesANullHandleAndReleasesWaitersWhenStopped) {
    const test_support::log_capture log;
    EXPECT_FALSE(st_protocol_unregister(nullptr));
    EXPECT_TRUE(log.contains("st_protocol_unregister: ***error**** service handle cast failed"));

    // Those that drive the service itself, not a utility, refuse it the same way.
    st_protocol_start(nullptr);
    EXPECT_FALSE(st_protocol_stop(nullptr));
    EXPECT_EQ(st_protocol_register_cb(
                  nullptr, [](int, void*, void*) {}, nullptr),
              0u);
    EXPECT_FALSE(st_protocol_unregister_cb(nullptr, 1));
    EXPECT_FALSE(st_protocol_set_notification_cb(
        nullptr, [](int, void*, void*) {}, nullptr));
    st_protocol_clear_notification_cb(nullptr);
    char address[] = "stale";
    st_protocol_get_local_ip(nullptr, address, sizeof address);
    EXPECT_STREQ(address, "");
    for (const char* function :
         {"st_protocol_start", "st_protocol_stop", "st_protocol_register_cb", "st_protocol_unregister_cb",
          "st_protocol_set_notification_cb", "st_protocol_clear_notification_cb", "st_protocol_get_local_ip"})
        EXPECT_TRUE(log.contains(std::string(function) + ": ***error**** service handle cast failed")) << function;

    protocol_client stopped("alice");
    EXPECT_FALSE(st_protocol_set_notification_cb(
        stopped, [](int, void*, void*) {}, nullptr));
    EXPECT_TRUE(st_protocol_stop(stopped));
    EXPECT_TRUE(st_protocol_stop(stopped));
    EXPECT_EQ(st_protocol_create_session_handle(stopped), 0u);
    EXPECT_FALSE(st_protocol_reject_incoming_session(stopped, 1, 486));
    EXPECT_TRUE(log.contains("st_protocol_reject_incoming_session: ***error**** the service has stopped"));
}

}  // namespace
