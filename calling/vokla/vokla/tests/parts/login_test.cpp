// The service's life and its login, against a real SIP server.
#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>

#include "call_fixture/client.h"
#include "fake_media_servers/bandwidth_server.h"
#include "p2p/stun_client.h"
#include "quib/sys/clock.h"
#include "test_support/log_capture.h"

using namespace call_fixture;
using namespace std::chrono_literals;
using namespace test_support;
using testing::HasSubstr;

namespace {

// One undisturbed login as `history` writes it: each event's code, with its value in brackets
// where it has one. A test with a setback shows the same numbers with some of them repeated.
constexpr auto whole_login = "1(1) 2 3(0) 1(2) 11";

// The server drops each user's first connection as soon as it has been used for the account.
constexpr auto drop_first_connection = R"(
    if (method == "SUBSCRIBE" && $shtinc(counts=>$fU) == 1) { set_reply_close(); sl_send_reply("200", "OK"); exit; })";

// The counted strings only point at the caller's characters, which have to last until the client
// has been created. String literals do.
vokla_proxy_info through(const stock_server& proxy, vokla_proxy_type type, const char* user = "",
                         const char* password = "") {
    return {type, to_counted_string("127.0.0.1"), proxy.where().port, to_counted_string(user),
            to_counted_string(password)};
}

TEST(Login, ACProgramSeesTheSameEventsByCallbackAndByPolling) {
    const voice_service service;
    for (const bool polling : {false, true}) {
        softphone phone(service, "alice", 700, polling);
        // Waiting for the account document first makes sure that quitting cannot cut the output
        // short.
        phone.expect("account document:");
        ASSERT_TRUE(phone.quit()) << phone.output();
        // The whole text is compared, so an event that is missing, doubled or out of order in
        // either mode fails the test.
        EXPECT_EQ(phone.output(), "logging in at the server that " + service.settings_file() +
                                      " names\nasked for credentials\ncredentials accepted\nlogged in\n"
                                      "account document: <balance>5.00</balance>\nservice stopped\n");
    }
}

// Else the server would route calls to the user onto a closed connection until the registration expires.
TEST(Login, TheSoftphoneLogsOutWhenItQuits) {
    // In SIP, a REGISTER whose Expires is 0 takes the registration back, so this rule logs nothing
    // but logouts.
    const voice_service service(
        {.rules = R"(if (method == "REGISTER" && $hdr(Expires) == "0") xlog("L_ERR", "$fU logs out\n");)"});
    softphone phone(service, "alice", 700);
    ASSERT_TRUE(phone.quit()) << phone.output();
    EXPECT_TRUE(service.await_sip_log("alice logs out")) << service.sip().output();
}

// Two failures that need different advice: a server that refuses the cookie, and one that takes
// the connection but never answers.
TEST(Login, TheSoftphoneSaysWhatToCheckWhenItCannotLogIn) {
    // The softphone is a process of its own, whose clock the test cannot move forward, so the
    // setting has to keep the wait between logins short.
    const voice_service refusing({.settings = "CsReloginTimeCap = 0"});
    // The system completes connections to a listening socket even if nobody accepts them, so the
    // softphone connects and then hears nothing.
    const tcp_listener silent_server;
    const voice_service silent({.sip_port = silent_server.local().port});
    const auto phone = [](const voice_service& service, const char* cookie) {
        return child_process(
            {built_file("bin/softphone"), "alice", cookie, service.settings_file(), built_file("share/vokla/sounds")});
    };
    // Both are started before either is waited for, so that their waiting times overlap.
    child_process wrong_cookie = phone(refusing, "bad");
    child_process nobody_answers = phone(silent, "good");

    ASSERT_TRUE(wrong_cookie.await_output("It goes on trying")) << wrong_cookie.output();
    EXPECT_THAT(
        wrong_cookie.output(),
        HasSubstr("asked for credentials\nasked for credentials again: the server did not take the cookie, "
                  "or the connection broke\nthe login keeps failing at the server that " +
                  refusing.settings_file() + " names: check the SIP server's host and port, and the cookie.\n"));
    // It says at once what it waits for, and again every few seconds.
    ASSERT_TRUE(nobody_answers.await_output("check the SIP server's host and port")) << nobody_answers.output();
    EXPECT_THAT(nobody_answers.output(),
                testing::StartsWith("logging in at the server that " + silent.settings_file() +
                                    " names\nno answer yet from the server that " + silent.settings_file() +
                                    " names; check the SIP server's host and port\n"));
    // A login that keeps failing is a failure; one that the user gives up on while the server says nothing is not.
    for (auto [process, status] : {std::pair(&wrong_cookie, 1), std::pair(&nobody_answers, 0)}) {
        process->write_input("quit\n");
        // The refused login ends with 1 and the unanswered one with 0.
        EXPECT_EQ(process->wait(), status) << process->output();
    }
}

TEST(Login, CtrlCEndsTheSoftphoneAsQuitDoesAndLeavesNoSettingsBehind) {
    const tcp_listener silent_server;
    const temp_folder scratch;
    // `env` turns into the softphone without starting another process, so the signal below reaches
    // the softphone itself. The scratch folder takes its temporary files.
    child_process phone({"env", "TMPDIR=" + scratch.path(), "DEVAR_MICROPHONE=tone:400", "DEVAR_SPEAKER=null",
                         built_file("bin/softphone"), "alice", "good", silent_server.local().text(),
                         built_file("share/vokla/sounds")});
    ASSERT_TRUE(phone.await_output("logging in at")) << phone.output();
    // Shows that there was something to clean up; otherwise an empty folder at the end would prove
    // nothing.
    EXPECT_FALSE(std::filesystem::is_empty(scratch.path()));  // the settings that it wrote for HOST:PORT
    kill(phone.id(), SIGINT);
    // The shell's convention for a process that a signal ended: SIGINT is 2, so the status is 130.
    EXPECT_EQ(phone.wait(), 128 + SIGINT) << phone.output();
    EXPECT_THAT(phone.output(), testing::EndsWith("service stopped\n"));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST(Login, GoesThroughEachKindOfProxy) {
    const voice_service service;
    const dante socks4;
    const microsocks socks5("user", "secret");
    const tinyproxy https;
    for (const vokla_proxy_info& proxy :
         {through(socks4, VOKLA_PROXY_SOCKS4), through(socks5, VOKLA_PROXY_SOCKS5, "user", "secret"),
          through(https, VOKLA_PROXY_HTTPS)}) {
        client alice(service, "alice", {.proxy = proxy});
        alice.take(vokla_ev_account_info);
        vokla_stop(alice);
        EXPECT_EQ(alice.history(), std::string(whole_login) + " 10") << proxy.type;
        // The closing `&` makes the whole number match: without it, port 1080 would also be found
        // in 10800.
        EXPECT_THAT(alice.take(vokla_ev_final_stats).text, HasSubstr("13=" + std::to_string(proxy.port) + '&'));
    }
}

// The first failure stays silent, as the connection may just have dropped; from the second on,
// each is followed by 3(1).
TEST(Login, AWrongCookieIsReportedFromTheSecondFailureOn) {
    const voice_service service;
    const log_capture log;
    // `log_in` is false because this login never succeeds, so the test starts the service itself
    // and follows it by its log.
    client alice(service, "alice", {.cookie = "bad", .log_in = false});
    vokla_start(alice);

    // The clock may move only once the wait has been set up, or the jump would come too early and
    // be lost. Each later step therefore awaits one more of these lines.
    ASSERT_TRUE(log.await("*** the relogin timeout="));
    EXPECT_EQ(alice.history(), "1(1) 2");
    quib::sys::clock::advance(61s);
    ASSERT_TRUE(log.await("*** the relogin timeout=", 2));
    EXPECT_EQ(alice.history(), "1(1) 2 2 3(1)");
    // The second wait is longer than the first, hence 91 s after 61 s.
    quib::sys::clock::advance(91s);
    ASSERT_TRUE(log.await("*** the relogin timeout=", 3));
    EXPECT_EQ(alice.history(), "1(1) 2 2 3(1) 2 3(1)");
}

// The rule admits anybody whose request carries the extra header. If the cookie's line break got
// through, the login would succeed and the first status would be 0; instead `authenticate` leaves
// the cookie out, the server refuses, and the status is 1.
TEST(Login, ACookieCannotAddHeaders) {
    const voice_service service(
        {.rules = R"(if (is_present_hf("Injected")) route(admit);)", .settings = "CsReloginTimeCap = 0"});
    client alice(service, "alice", {.cookie = "good;\r\nInjected: yes", .log_in = false});
    vokla_start(alice);
    EXPECT_EQ(alice.take(vokla_ev_relogin_status).value, 1);
}

TEST(Login, ADroppedConnectionIsMadeAgainWithoutAComplaint) {
    const voice_service service({.rules = drop_first_connection});
    const log_capture log;
    client alice(service, "alice");
    ASSERT_TRUE(log.await("*** the relogin timeout="));
    quib::sys::clock::advance(61s);
    alice.take(vokla_ev_account_info);
    // The first login reaches 1(2) and is dropped; the second adds 2 3(0) 1(2) and then the
    // account's 11. No 3(1) stands between them, so the application is not told of a failure.
    EXPECT_EQ(alice.history(), "1(1) 2 3(0) 1(2) 2 3(0) 1(2) 11");
}

// The clock is not moved here, so it is the call that brings the new login on early. The server's
// answer that the user is unknown shows that the call did get through.
TEST(Login, BehindAProxyACallDoesNotWaitForTheNextLogin) {
    const voice_service service({.rules = drop_first_connection});
    const microsocks proxy;
    const log_capture log;
    client alice(service, "alice", {.proxy = through(proxy, VOKLA_PROXY_SOCKS5)});
    ASSERT_TRUE(log.await("*** the relogin timeout="));
    const call placed = alice.dial("nobody");
    EXPECT_EQ(placed.end_code(), vokla_end_user_not_found);
    // Only the beginning is compared, since the account event may or may not have arrived by the
    // time the call ends.
    EXPECT_THAT(alice.history(), testing::StartsWith("1(1) 2 3(0) 1(2) 3(1) 2 3(0) 1(2)"));
}

TEST(Network, TheNatTypeAndTheBandwidthAreMeasured) {
    const voice_service service({.nat = fake::nat_kind::full_cone});
    client alice(service, "alice");
    // The detection goes on after the login is complete, hence the waiting. `set_nat_type` writes
    // the type before the address, so once the address is found the type can be checked without
    // waiting.
    EXPECT_TRUE(eventually([&] { return alice.statistics().find("&9=203.0.113.7") != std::string::npos; }))
        << alice.statistics();
    EXPECT_THAT(alice.statistics(), HasSubstr("&7=" + std::to_string(PNT_FullCone) + '&'));

    // No bandwidth server runs yet, and the failure still has to be reported.
    vokla_detect_bandwidth(alice);
    EXPECT_FALSE(alice.take(vokla_ev_bandwidth_result).value);

    // It listens at the SIP server's own port, because `on_logged_in` takes the port of the login
    // for the bandwidth test.
    const fake::bandwidth_server bandwidth(
        {.address = service.address(), .port = service.sip().where().port, .upload_kbps = 800});
    vokla_detect_bandwidth(alice);
    const event measured = alice.take(vokla_ev_bandwidth_result);
    EXPECT_TRUE(measured.value);
    // A measured rate varies, so 720 to 880 is accepted.
    EXPECT_NEAR(measured.detail, 800, 80);
    // `report_bandwidth` stores the figures before it raises the event, so the file can be read at
    // once.
    EXPECT_THAT(read_file(service.settings_file()),
                testing::ContainsRegex("UploadBW *= *" + std::to_string(measured.detail)));
}

TEST(Logs, HoldNoSecretsAndStayInTheirFolder) {
    const voice_service service({.settings = "Logs_DefaultLevel = 1", .relay = voice_service::relay_kind::working});
    write_file(service.settings_file(), "Logs_UseOIDFileName = 1\n" + read_file(service.settings_file()));
    { const client logged_out(service, "../x", {.log_in = false}); }
    // The slash in the user id has become an underscore, so the name cannot lead out of the
    // folder.
    EXPECT_TRUE(std::filesystem::exists(service.file("voice_.._x.log")));

    const microsocks proxy("user", "proxy-secret");
    const log_capture log;
    client alice(service, "alice", {.proxy = through(proxy, VOKLA_PROXY_SOCKS5, "user", "proxy-secret")});
    client bob(service, "bob");
    connect(alice, bob, "bob");
    // Proves that the headers are logged at all; otherwise the missing secrets below would say
    // nothing.
    EXPECT_TRUE(log.contains("O-Cookie"));
    for (const char* secret : {"O=good", "t-secret", "response=", "relay-token", "proxy-secret"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

// Runs the ways in which a service can end, and after each one compares the process's threads and
// open descriptors with the numbers from before.
TEST(Service, EveryWayOfEndingLeavesNothingBehind) {
    const tcp_listener silent_server;
    const voice_service silent({.sip_port = silent_server.local().port});
    const voice_service answering;
    // Makes a callback that stops the service from inside the event with the given code.
    const auto stop_at = [](std::int32_t code) {
        return [code](vokla_service* service, const event& seen) {
            if (seen.code == code) vokla_stop(service);
        };
    };
    const std::pair<const char*, std::function<void()>> endings[] = {
        {"destroy without stop", [&] { client(answering, "alice").take(vokla_ev_account_info); }},
        {"destroy before start", [&] { client(answering, "alice", {.log_in = false}); }},
        {"stop before start", [&] { vokla_stop(client(answering, "alice", {.log_in = false})); }},
        {"stop twice",
         [&] {
             client alice(answering, "alice");
             vokla_stop(alice);
             vokla_stop(alice);
             // The second stop must not raise the final statistics again.
             EXPECT_EQ(std::ranges::count(alice.events(), vokla_ev_final_stats, &event::code), 1);
         }},
        {"stop from a callback",
         [&] {
             client alice(answering, "alice", {.log_in = false, .on_event = stop_at(vokla_ev_auth_challenge)});
             vokla_start(alice);
             alice.take(vokla_ev_final_stats);
         }},
        {"stop without a thread",
         [&] {
             client alice(answering, "alice", {.thread_priority = vokla_thread_none, .log_in = false});
             vokla_start(alice);
             vokla_stop(alice);
             alice.take(vokla_ev_final_stats);
         }},
        {"stop with a silent server",
         [&] {
             client alice(silent, "alice", {.log_in = false});
             vokla_start(alice);
             const tcp_stream connection = silent_server.accept();
             // Waiting for the request makes sure that the stop comes in the middle of a login.
             EXPECT_THAT(connection.read_until("\r\n"), HasSubstr("REGISTER"));
             vokla_stop(alice);
         }},
    };

    endings[0].second();  // the libraries below keep a few things for the whole process
    const int threads = running_threads(), descriptors = open_descriptors();
    for (const auto& [name, end] : endings) {
        end();
        // Threads and connections may take a moment to go, so the numbers are polled. They may
        // also fall below the starting ones, which is no leak.
        EXPECT_TRUE(eventually([&] { return running_threads() <= threads && open_descriptors() <= descriptors; }))
            << name;
    }
}

TEST(Service, NothingWaitsForEver) {
    const voice_service service;
    // Starts at -1, so that the 0 expected below can only come from the callback. It is atomic
    // because the callback may run on another thread.
    std::atomic<std::int32_t> length_in_callback = -1;
    client alice(service, "alice", {.on_event = [&](vokla_service* self, const event&) {
                     // Asks for the statistics from inside a callback, where waiting for the
                     // service to finish its current event would never end.
                     length_in_callback = vokla_get_session_stat(self, nullptr, 0);
                     vokla_unregister_cb(self, nullptr, nullptr);
                 }});
    EXPECT_EQ(length_in_callback, 0);

    char cut[5];
    // The result is the full length, not what fitted: five bytes hold four characters and the
    // closing zero.
    EXPECT_GT(vokla_get_session_stat(alice, cut, sizeof cut), 4);
    EXPECT_EQ(std::string(cut).size(), 4U);
    vokla_event polled{};
    // With no event to hand out, polling returns false at once.
    EXPECT_FALSE(vokla_get_event(alice, &polled));
    // The address of a local variable names no call of the service's, and the answer is an empty
    // text.
    EXPECT_EQ(call(alice, reinterpret_cast<vokla_call*>(&polled)).statistic(51), "");

    vokla_stop(alice);
    // After the stop, requests still return, but the call gets no states and no statistics.
    const call late = alice.dial("bob");
    vokla_detect_bandwidth(alice);
    EXPECT_EQ(late.statistic(51), "");
    EXPECT_EQ(late.states(), "");
}

TEST(Service, RefusesAnApplicationThatNeedsANewerInterface) {
    const vokla_create_info info{.required_version = 2};
    EXPECT_EQ(vokla_create(&info), nullptr);
}

// `nm` prints one exported name to a line. The prefix catches a symbol that slipped out, and the
// count catches a function that is missing, so it changes with each function that is added or
// removed.
TEST(Library, ExportsItsFunctionsAndNothingElse) {
    std::istringstream symbols(
        run_program({"nm", "-D", "--defined-only", "--format=just-symbols", built_file("lib/libvokla.so")}).output);
    int count = 0;
    for (std::string name; symbols >> name; ++count) EXPECT_THAT(name, testing::StartsWith("vokla_"));
    EXPECT_EQ(count, 63);
}

}  // namespace
