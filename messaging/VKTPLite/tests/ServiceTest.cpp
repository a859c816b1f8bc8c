// Whole sessions against the fake server.

#include <latch>
#include <thread>

#include "fixture/Messaging.h"
#include "test_support/stock_servers.h"
#include "vktp/modules/VKTPIgnoreFilteringModule.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const Texts loggedOn{"connect", "helo", "prelogin", "login alice alice"};

class Session : public MessagingTest {
protected:
    /// Takes alice as far as the state and no further, and forgets what she was told on the way.
    void reach(VKTP_ConnectionState state) {
        alice.crumb = state == VKS_LoggingIn ? nullptr : text("crumb");
        if (state == VKS_Connecting) server.dropNext(OES_SEND_PORT_CHECK);
        const std::size_t portChecks = server.received(OES_SEND_PORT_CHECK).size();
        alice.session->events.clear();
        alice.startLogon();
        awaitPackets(OES_SEND_PORT_CHECK, portChecks + 1);
        if (state == VKS_LoggingIn) {
            ASSERT_TRUE(runUntil([&] { return alice.session->events.size() == 2; }));
        } else if (state != VKS_Connecting) {
            ASSERT_TRUE(alice.await(VKS_Online));
        }
        // The stopped clock keeps the logoff request in the rate limiter.
        if (state == VKS_LoggingOff) alice.service->logoff(0);
        ASSERT_EQ(alice.service->connectionState(), state);
        alice.session->events.clear();
    }

    /// Waits, with the clock standing, until alice is offline and her connection gone. Gives what she was told.
    Texts ending() {
        EXPECT_TRUE(jxf_fixture::pumpUntil(
            [&] { return alice.service->connectionState() == VKS_Offline && server.openLinks() == 0; }));
        advance(2h);
        EXPECT_EQ(show(alice.service->tCookie()) + show(alice.service->oCookie()), "");
        return alice.session->events;
    }
};

TEST_F(Session, LogsOnOffAndOnAgain) {
    const auto version = jxfMake<VKTPVersionInfo>();
    version->setMajorRev(9);
    alice.configuration->setLoginInfo(jxfMake<VKTPUserLogin2Info>());
    alice.configuration->getLoginInfo()->setVersionInfo(version);
    alice.service->setCookieList({text("a=b=c"), text("=x"), text("plain")});
    alice.logOn();

    const std::uint32_t sessionId = server.sessionIdOf("alice");
    EXPECT_EQ(alice.session->events, loggedOn);
    EXPECT_EQ(alice.session->port, server.where().port);
    EXPECT_EQ(alice.service->getSessionID(), sessionId);
    EXPECT_THAT(
        awaitPackets(OES_USER_LOGIN_2),
        ElementsAre(
            "84/1515563605 CURRENT_ID=alice USER_NAME=alice LOGIN_O_COOKIE=o-cookie-secret "
            "LOGIN_T_COOKIE=t-cookie-secret CRUMB_HASH=" +
            fake::crumbHash("crumb", "challenge-1") +
            " CAPABILITY_MATRIX=786432 ACTIVE_ID=alice ACTIVE_ID=1 COOKIE=a\tb=c COUNTRY_CODE=us VERSION=9.0.0.0"));
    EXPECT_EQ(show(alice.session->prelogin->tCookie()), "T=t-cookie-secret");
    EXPECT_EQ(show(*alice.service->getCookieList().begin()), "B=issued-cookie-secret");

    alice.service->logoff(1);
    alice.service->logoff(1);
    ASSERT_TRUE(alice.await(VKS_Offline));
    EXPECT_THAT(awaitPackets(OES_USER_LOGOFF), ElementsAre("2/748"));
    EXPECT_EQ(alice.session->events.back(), "logoff");
    EXPECT_THAT(alice.chat->states,
                ElementsAre(VKS_Connecting, VKS_LoggingIn, VKS_Online, VKS_LoggingOff, VKS_Offline));

    alice.session->events.clear();
    alice.logOn();
    EXPECT_EQ(alice.session->events, loggedOn);
    EXPECT_FALSE(server.received(OES_USER_LOGIN_2).back().has(VKTP_FLD_COOKIE));
}

TEST_F(Session, TwoServicesTalkInOneProcess) {
    alice.logOn();
    bob.logOn();
    alice.send(bob, "grüß dich");
    EXPECT_THAT(bob.awaitLines(1), ElementsAre("grüß dich"));
    bob.send(alice, "hello");
    EXPECT_THAT(alice.awaitLines(1), ElementsAre("hello"));
    EXPECT_NE(alice.service->getSessionID(), bob.service->getSessionID());
}

TEST_F(Session, EachWayOfLosingItIsReportedOnce) {
    const struct {
        VKTP_ConnectionState state;
        /// What the server says; it just hangs up when this is empty.
        std::string packet;
        const char* report;
    } cases[] = {
        {VKS_LoggingIn, "84/-1 ERROR_CODE=50", "logonFailure VKTP.HiddenAliasOnlyLoginError"},
        {VKS_LoggingIn, "84/-1 ERROR_CODE=51", "logonFailure VKTP.HiddenAliasWithOIDLoginError"},
        {VKS_LoggingIn, "84/-1 ERROR_CODE=7", "logonFailure VKTP.InternalServerError"},
        {VKS_LoggingIn, "84/-1", "logonFailure VKTP.CommonUnknownError"},
        {VKS_LoggingIn, "2/-1 ERROR_CODE=45", "logonFailure VKTP.PalaverSystemBusy"},
        {VKS_LoggingIn, "", "logonFailure VKTP.ServerClosedConnection"},
        {VKS_Online, "2/-1 ERROR_CODE=42 ERR_MSG=elsewhere", "forcedLogoff VKTP.LoginAtOtherPlace 'elsewhere'"},
        {VKS_Online, "2/-1 ERROR_CODE=7", "forcedLogoff FND.0001 ''"},
        {VKS_Online, "", "forcedLogoff VKTP.ServerClosedConnection ''"},
        {VKS_LoggingOff, "2/0", "logoff"},
        {VKS_LoggingOff, "240/0", "logoff"},
        {VKS_LoggingOff, "", "logoff"},
    };
    for (const auto& [state, packet, report] : cases) {
        SCOPED_TRACE(std::to_string(state) + ' ' + packet);
        reach(state);
        // The client must have seen its own last write complete, or the hang-up would be blamed on that message.
        ASSERT_TRUE(jxf_fixture::pumpUntil([&] {
            const auto& sent = alice.session->sent;
            return !sent.empty() && sent.back()->getCommand() == (alice.crumb ? OES_USER_LOGIN_2 : OES_HELO);
        }));
        for (int copy = 0; copy < 2 && !packet.empty(); ++copy) server.send("alice", fake::parsePacket(packet));
        server.disconnect("alice");
        EXPECT_THAT(ending(), ElementsAre(report));
        alice.session->sent.clear();
    }
}

TEST_F(Session, AWrongCrumbIsRefused) {
    alice.crumb = text("wrong");
    EXPECT_ANY_THROW(alice.logOn());
    EXPECT_THAT(ending(), ElementsAre("connect", "helo", "logonFailure VKTP.InternalServerError"));
}

TEST_F(Session, CookiesThatCarryTheirNamesGetNoSecondPrefix) {
    reach(VKS_LoggingIn);
    alice.service->continueLogon(text("O=o-value"), text("T=t-value"), text("crumb"));
    EXPECT_EQ(show(alice.service->tCookie()) + " " + show(alice.service->oCookie()), "T=t-value O=o-value");
    alice.service->continueLogon(text("o-value"), text("t-value"), text("crumb"));
    EXPECT_EQ(show(alice.service->tCookie()) + " " + show(alice.service->oCookie()), "T=t-value O=o-value");
    // The HTTP transport leaves such cookies out, but the service keeps their names.
    alice.service->continueLogon(text(""), text("T="), text("crumb"));
    EXPECT_EQ(show(alice.service->tCookie()) + " " + show(alice.service->oCookie()), "T= O=");
}

TEST_F(Session, LogoffBeforeTheLoginSendsNothingLater) {
    for (const VKTP_ConnectionState state : {VKS_Connecting, VKS_LoggingIn}) {
        reach(state);
        const std::size_t packets = server.received().size();
        alice.service->logoff(0);
        alice.service->continueLogon(text("o"), text("t"), text("crumb"));
        EXPECT_THAT(ending(), ElementsAre("logoff"));
        EXPECT_EQ(server.received().size(), packets);
    }
}

TEST_F(Session, TheApplicationCanAbandonIt) {
    reach(VKS_LoggingIn);
    alice.service->tokenLoginFailed(VKTP_InvalidLoginCredentials);
    EXPECT_THAT(ending(), ElementsAre("logonFailure VKTP.InvalidLoginCredentials"));

    reach(VKS_Online);
    alice.service->cleanUpAndClose();
    EXPECT_THAT(ending(), IsEmpty());

    reach(VKS_Online);
    alice.chat->states.clear();
    alice.logOn();
    EXPECT_EQ(alice.session->events, loggedOn);
    EXPECT_THAT(alice.chat->states, ElementsAre(VKS_Offline, VKS_Connecting, VKS_LoggingIn, VKS_Online));

    alice.service.reset();
    EXPECT_TRUE(runUntil([&] { return server.openLinks() == 0; }));
}

TEST_F(Session, MessagesCutOffByTheEndHearOfItInTheOrderTheyWereSent) {
    alice.logOn();
    advance(1s);
    Texts heard;
    alice.session->onOutcome = [&](const VKTPMessagePtr& message, const std::string& outcome) {
        if (message->getCommand() == 4000) heard.push_back(show(message) + ' ' + outcome);
    };
    // The first is written at once, and the stopped clock holds the others back.
    for (const char* line : {"first", "second", "third"})
        alice.service->sendMessage(messageOf({4000, 0, {{VKTP_FLD_MSG, line}}}));
    alice.service->cleanUpAndClose();
    EXPECT_THAT(heard,
                ElementsAre("4000/0 MSG=first VKTP.OperationCancelled", "4000/0 MSG=second VKTP.OperationCancelled",
                            "4000/0 MSG=third VKTP.OperationCancelled"));
}

TEST_F(Session, ALogoffThatCannotGoOutEndsAfterFiveSeconds) {
    alice.logOn();
    for (int backlog = 0; backlog < 50; ++backlog) alice.service->sendMessage(VKTPMessage::make(OES_PING));
    alice.service->logoff(0);
    advance(4999ms);
    EXPECT_EQ(alice.service->connectionState(), VKS_LoggingOff);
    advance(1ms);
    EXPECT_EQ(alice.session->events.back(), "logoff");
}

TEST_F(Session, AnObserverMayLogOffInsideEachCallback) {
    for (std::size_t step = 0; step < loggedOn.size(); ++step) {
        alice.session->events.clear();
        alice.onEvent = [&](const std::string& event) {
            if (event == loggedOn[step]) alice.service->logoff(0);
        };
        alice.startLogon();
        ASSERT_TRUE(alice.await(VKS_Offline));
        Texts expected(loggedOn.begin(), loggedOn.begin() + static_cast<int>(step) + 1);
        expected.push_back("logoff");
        EXPECT_EQ(ending(), expected);
    }
}

TEST_F(Session, AModuleMayLogOffInsideEachStateChange) {
    const auto later = jxfMake<Chat>("zulu");
    alice.service->registerModule(later);
    for (const VKTP_ConnectionState state : {VKS_Connecting, VKS_LoggingIn, VKS_Online}) {
        alice.chat->onState = [&](VKTP_ConnectionState now) {
            if (now == state) alice.service->logoff(0);
        };
        alice.session->events.clear();
        alice.startLogon();
        ASSERT_TRUE(alice.await(VKS_Offline));
        EXPECT_THAT(ending(), testing::Contains("logoff").Times(1));
        EXPECT_EQ(alice.session->events.back(), "logoff");
        EXPECT_EQ(later->states, alice.chat->states);
    }
}

TEST_F(Session, AnObserverMayLogOnAgainWhenItIsKicked) {
    alice.logOn();
    alice.onEvent = [&](const std::string& event) {
        if (event.starts_with("forcedLogoff")) alice.startLogon();
    };
    alice.session->events.clear();
    server.kick("alice", 42, "bye");
    ASSERT_TRUE(runUntil([&] { return alice.session->events.size() == 1 + loggedOn.size(); }));
    EXPECT_TRUE(alice.service->isConnected());
}

TEST_F(Session, APortThatNeverAnswersYieldsToTheNext) {
    const test_support::tcp_listener silent;
    const test_support::reserved_port refusing;
    const auto port = [](const test_support::endpoint& where) { return static_cast<std::int16_t>(where.port); };
    alice.configuration->setConnectionServerPort(port(silent.local()));
    alice.configuration->setCSPortList({port(refusing.local()), port(server.where())});
    alice.startLogon();

    ASSERT_TRUE(jxf_fixture::pumpUntil([&] { return silent.readable(0ms); }));
    const test_support::tcp_stream probe = silent.accept();
    ASSERT_TRUE(jxf_fixture::pumpUntil([&] { return probe.readable(0ms); }));
    advance(9999ms);
    EXPECT_EQ(server.openLinks(), 0u);
    advance(1ms);
    ASSERT_TRUE(alice.await(VKS_Online));
    EXPECT_EQ(alice.session->port, server.where().port);

    advance(1min);
    EXPECT_EQ(alice.session->events, loggedOn);
    EXPECT_EQ(server.received(OES_SEND_PORT_CHECK).size(), 1u);
}

TEST_F(Session, ADeadPrimaryYieldsToTheBackupServer) {
    alice.configuration->setConnectionServer(text(test_support::private_loopback_address()));
    alice.configuration->setBackupConnectionServerList({text(server.where().address)});
    const auto log = LogRecorder::attach();
    alice.startLogon();
    ASSERT_TRUE(jxf_fixture::pumpUntil([&] { return log->text().find("\" failed") != std::string::npos; }));
    advance(10s);
    ASSERT_TRUE(alice.await(VKS_Online));
    EXPECT_EQ(alice.session->events, loggedOn);
}

TEST_F(Session, GivesUpAfterTheLastRetry) {
    server.dropAll(OES_SEND_PORT_CHECK);
    alice.configuration->setRetryCount(2);
    alice.startLogon();
    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
        awaitPackets(OES_SEND_PORT_CHECK, attempt);
        EXPECT_THAT(alice.session->events, IsEmpty());
        advance(10s);
    }
    EXPECT_THAT(ending(), ElementsAre("logonFailure VKTP.PortSelectorTimeout"));
}

TEST_F(Session, AServerSilentAtHeloOrAtTheLoginEndsEachAttemptInTime) {
    constexpr auto logonTimeout = 60s;
    // The wait starts when the request is handed over; the login may then spend this long in the rate limiter.
    constexpr auto queued = 128ms;
    alice.configuration->setRetryCount(1);
    std::uint16_t silent = 0;
    for (const std::uint16_t command : {OES_HELO, OES_USER_LOGIN_2}) {
        server.onEvery(command, [&](fake::Link& link, const fake::Packet& packet) {
            if (packet.command != silent) server.serve(link, packet);
        });
    }
    for (const std::uint16_t silentAt : {OES_HELO, OES_USER_LOGIN_2}) {
        SCOPED_TRACE(silentAt);
        silent = silentAt;
        const std::size_t before = server.received(silentAt).size();
        alice.session->events.clear();
        alice.startLogon();
        for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
            awaitPackets(silentAt, before + attempt);
            advance(logonTimeout - queued - 1ms);
            EXPECT_EQ(server.openLinks(), 1u);
            EXPECT_EQ(alice.service->connectionState(), VKS_LoggingIn);
            advance(queued + 1ms);
        }
        EXPECT_THAT(ending(), testing::Contains("logonFailure VKTP.NetworkFailure").Times(1));
        EXPECT_EQ(alice.session->events.back(), "logonFailure VKTP.NetworkFailure");
    }
}

TEST_F(Session, AFailureToStartComesBackAtOnce) {
    alice.configuration->setConnectionServerPort(0);
    JXFError error;
    alice.service->logon(user("alice"), 0, error);
    EXPECT_EQ(error, JXFCommonErrors::FND_commonInvalidParameter);
    EXPECT_THAT(ending(), IsEmpty());
}

TEST_F(Session, PingsAndKeepAlivesFollowTheServersIntervals) {
    alice.logOn();
    EXPECT_THAT(requestsOf(alice, [] { advance(5min); }), ElementsAre("138/0 USER_NAME=alice"));
    EXPECT_THAT(requestsOf(alice, [&] { alice.receive("18/1 PING_INTERVAL=2 KEEP_ALIVE_INTERVAL=60"); }),
                ElementsAre("18/0", "138/0 USER_NAME=alice"));
    EXPECT_THAT(requestsOf(alice, [] { advance(4min); }), ElementsAre("18/0", "18/0"));
    for (const char* noChange :
         {"18/1 PING_INTERVAL=2", "18/1 PING_INTERVAL=0 KEEP_ALIVE_INTERVAL=-5", "18/0 PING_INTERVAL=9"})
        EXPECT_THAT(requestsOf(alice, [&] { alice.receive(noChange); }), IsEmpty()) << noChange;

    alice.receive("18/1 PING_INTERVAL=2000000000 KEEP_ALIVE_INTERVAL=2000000000");
    EXPECT_THAT(requestsOf(alice, [] { advance(24h * 23); }), IsEmpty());
}

TEST_F(Session, AMessageThatCannotBeEncodedFailsOnce) {
    alice.logOn();
    const auto huge = messageOf(fake::Packet(75, 0, {{VKTP_FLD_MSG, std::string(10000, 'x')}}));
    const auto forged = messageOf(fake::Packet(75, 0,
                                               {{VKTP_FLD_MSG, "a\xC0\x80"
                                                               "4\xC0\x80"
                                                               "admin"}}));
    EXPECT_THAT(requestsOf(alice, [&] { alice.service->sendMessage(huge), alice.service->sendMessage(forged); }),
                IsEmpty());
    const JXFError invalid = JXFCommonErrors::FND_commonInvalidParameter;
    EXPECT_THAT(alice.session->failed, ElementsAre(std::pair(huge, invalid), std::pair(forged, invalid)));
}

TEST_F(Session, OtherThreadsMaySend) {
    alice.logOn();
    bob.logOn();
    std::thread([&] {
        for (const char* line : {"one", "two", "three"}) alice.send(bob, line);
    }).join();
    EXPECT_THAT(bob.awaitLines(3), ElementsAre("one", "two", "three"));
}

TEST_F(Session, GoesThroughASocksProxy) {
    const test_support::microsocks proxy("user", "proxy-password-secret");
    alice.configuration->setConnectionMode(VKTPConfigurationDatabase::ConnectionMode::UseProxies);
    alice.configuration->setSocksProxyEnabled(true);
    alice.configuration->setSocksProxyServer(text(proxy.where().address));
    alice.configuration->setSocksProxyPort(static_cast<std::int16_t>(proxy.where().port));
    alice.configuration->setSocksProxyUserName(text("user"));
    alice.configuration->setSocksProxyPassword(text("proxy-password-secret"));
    const auto log = LogRecorder::attach();
    alice.logOn();
    EXPECT_THAT(proxy.output(), HasSubstr(std::to_string(server.where().port)));
    EXPECT_THAT(log->text(), Not(HasSubstr("secret")));
}

TEST_F(Session, TheMostDetailedLogHoldsNoSecret) {
    const auto log = LogRecorder::attach();
    alice.logOn();
    server.send("alice", {85, 0, fake::Fields(1000, {VKTP_FLD_T_COOKIE, "chunked-secret"})});
    settle(alice);
    alice.logOff();

    EXPECT_THAT(log->text(), HasSubstr("VKTP_FLD_CRUMB_HASH (307): ***"));
    EXPECT_THAT(log->text(), HasSubstr("Last chunk received:"));
    EXPECT_THAT(log->text(), HasSubstr("Blob Data"));
    EXPECT_THAT(log->text(), Not(HasSubstr("secret")));
    EXPECT_THAT(log->text(), Not(HasSubstr(server.received(OES_USER_LOGIN_2).front().value(VKTP_FLD_CRUMB_HASH))));
}

class Dispatch : public MessagingTest {
protected:
    struct Filter : IVKTPMessageFilter {
        explicit Filter(std::function<bool(const VKTPMessagePtr&)> function) : decide(std::move(function)) {}
        bool filterMessage(VKTPMessagePtr message) override { return decide(message); }
        std::function<bool(const VKTPMessagePtr&)> decide;
    };
};

TEST_F(Dispatch, RunsFiltersThenModulesByNameThenTheLoginModule) {
    Texts order;
    for (const char* name : {"zulu", "alpha", "zulu"}) {
        const auto module = jxfMake<Chat>(name);
        module->onMessage = [&order, name](const VKTPMessagePtr&) { order.push_back(name); };
        EXPECT_TRUE(alice.service->registerModule(module));
    }
    for (const int refused : {17, 18}) {
        alice.chat->access->addMessageFilter(jxfMake<Filter>([&order, refused](const VKTPMessagePtr& message) {
            order.push_back("filter " + std::to_string(refused));
            return message->getCommand() != refused;
        }));
    }
    alice.onEvent = [&](const std::string& event) { order.push_back(event); };

    alice.receive("228/1");
    EXPECT_THAT(std::exchange(order, {}), ElementsAre("filter 17", "filter 18", "alpha", "zulu", "newUser"));
    alice.receive("17/1");
    EXPECT_THAT(order, ElementsAre("filter 17"));

    EXPECT_EQ(alice.service->getModule(text("test.chat")), alice.chat);
    EXPECT_FALSE(alice.service->getModule(text("com.orsolo.vktp.login")));
    EXPECT_FALSE(alice.service->registerModule(nullptr));
}

TEST_F(Dispatch, TwoThreadsRegisteringOneNameLeaveOneModuleAndItsFilter) {
    for (int round = 0; round < 200; ++round) {
        const auto service = jxfMake<VKTPService>(alice.configuration);
        const auto chat = jxfMake<Chat>();
        service->registerModule(chat);
        // Without a buddy module an ignore filter lets everything pass, unless its module is gone.
        std::array racers{jxfMake<VKTPIgnoreFilteringModule>(), jxfMake<VKTPIgnoreFilteringModule>()};
        std::latch start(2);
        std::array<bool, 2> answers{};
        {
            std::array<std::jthread, 2> threads;
            for (std::size_t racer = 0; racer < racers.size(); ++racer) {
                threads.at(racer) = std::jthread([&, racer] {
                    start.arrive_and_wait();
                    answers.at(racer) = service->registerModule(racers.at(racer));
                });
            }
        }
        ASSERT_THAT(answers, testing::Each(true));
        const auto kept = service->getModule(text(VKTPIgnoreFilteringModule::VKTP_MODULE_NAME));
        ASSERT_TRUE(kept == racers[0] || kept == racers[1]);
        racers = {};

        chat->access->deliverMessage(messageOf("6/1 SENDER=bob MSG=hi"));
        ASSERT_EQ(chat->lines, Texts{"hi"}) << "round " << round;
    }
}

TEST_F(Dispatch, AModuleThatRegistersAnotherWhileItIsRegisteredIsRefused) {
    struct Nesting : Chat {
        explicit Nesting(VKTPService& service) : Chat("test.outer"), service(service) {}
        void setServiceAccess(JXFWeakPtr<IServiceAccess>) override { nested = service.registerModule(inner); }
        VKTPService& service;
        const JXFSharedPtr<Chat> inner = jxfMake<Chat>("test.inner");
        bool nested = true;
    };
    const auto outer = jxfMake<Nesting>(*alice.service);
    EXPECT_TRUE(alice.service->registerModule(outer));
    EXPECT_FALSE(outer->nested) << "rather than wait for itself";
    EXPECT_EQ(alice.service->getModule(text("test.outer")), outer);
    EXPECT_FALSE(alice.service->getModule(text("test.inner")));
    EXPECT_TRUE(alice.service->registerModule(outer->inner));
}

TEST_F(Dispatch, ChangesToTheObserversCountFromTheNextNotification) {
    const auto second = jxfMake<SessionRecorder>();
    alice.service->addObserver(second);
    alice.service->addObserver(jxfMake<SessionRecorder>());
    alice.onEvent = [&](const std::string&) {
        EXPECT_TRUE(alice.service->removeObserver(alice.session));
        EXPECT_TRUE(alice.service->removeObserver(second));
    };
    alice.receive("228/1");
    alice.receive("228/1");
    EXPECT_THAT(alice.session->events, ElementsAre("newUser"));
    EXPECT_THAT(second->events, ElementsAre("newUser"));
    EXPECT_FALSE(alice.service->isObserved());
}

TEST_F(Dispatch, ReportsTheServersNotices) {
    alice.logOn();
    const std::pair<const char*, Texts> cases[] = {
        {"239/1 START_OF_LIST=312 START_OF_RECORD=312 PREF_CATEGORY=2 PREF_MASK=7 END_OF_RECORD=312 "
         "START_OF_RECORD=312 PREF_CATEGORY=3 END_OF_RECORD=312 END_OF_LIST=312",
         {"preference 2:7 3:0"}},
        {"239/1 ERROR_CODE=3 START_OF_RECORD=312 PREF_CATEGORY=2 PREF_MASK=7 END_OF_RECORD=312",
         {"preferenceError 2:7"}},
        {"239/1 ERROR_CODE=3", {}},
        {"239/1 START_OF_RECORD=312 END_OF_RECORD=312 START_OF_RECORD=5", {}},
        {"196/1 TARGET_USER=alice FLAG=2 ALERT_DATA=data", {"addressBook alice data 2"}},
        {"196/1 TARGET_USER=alice FLAG=", {}},
        {"196/2 TARGET_USER=alice FLAG=2", {}},
        {"240/0 CURRENT_ID=alice", {}},
        {"87/1 CURRENT_ID=alice FLAG=1 CHALLENGE=late", {}},
    };
    for (const auto& [packet, reports] : cases) {
        alice.session->events.clear();
        server.send("alice", fake::parsePacket(packet));
        settle(alice);
        EXPECT_EQ(alice.session->events, reports) << packet;
    }
    EXPECT_THAT(requestsOf(alice, [&] { alice.service->setPreference(2, 7); }),
                ElementsAre("239/0 CURRENT_ID=alice START_OF_LIST=312 START_OF_RECORD=312 PREF_CATEGORY=2 PREF_MASK=7 "
                            "END_OF_RECORD=312 END_OF_LIST=312"));
}

TEST_F(Dispatch, ReadsThePreloginData) {
    alice.receive(fake::parsePacket("85/1 AVATAR_HASH=early ACTIVE_ID=a AVATAR_HASH=h1 ACTIVE_ID=b AVATAR_USER=4 "
                                    "SHOW_MY_AVATAR_IN_FRIEND_TREE=1 COOKIE=x HAS_MAIL=TRUE FIRSTNAME=Alice "
                                    "CALL_FORWARDING_NUMBER=555 OPM_KEY=2")
                      .add(VKTP_FLD_COOKIE, "T\tv=1"));
    VKTPPreloginData& data = *alice.session->prelogin;
    EXPECT_EQ(show(data.cookieList()->createCommaString()), "T=v=1");
    EXPECT_EQ(show(VKTPIdentityList(data.avatarIdList()).createCommaString()), "a,b");
    const auto& avatars = data.avatarInfoList();
    EXPECT_EQ(
        std::tuple(show(avatars.at(0)->avatarHash()), avatars.at(0)->showAvatarInList(), avatars.at(1)->systemId()),
        std::tuple("h1", 1, 4));
    EXPECT_EQ(
        std::tuple(data.hasMail(), show(data.firstName()), show(data.callForwardingNumber()), data.isQuaverPlusUser()),
        std::tuple(1, "Alice", "555", 1));
}

TEST_F(Dispatch, AnnouncesCapabilitiesOnlyBetweenLogons) {
    JXFError error;
    alice.startLogon();
    alice.service->setCapability(0x40, error);
    EXPECT_EQ(std::exchange(error, {}), VKTP_InvalidState);
    ASSERT_TRUE(alice.await(VKS_Online));

    EXPECT_THAT(requestsOf(alice, [&] { alice.service->setCapability(0x40000, error); }), IsEmpty());
    EXPECT_THAT(requestsOf(alice, [&] { alice.service->unsetCapability(0xC0000, error); }),
                ElementsAre("223/0 CAPABILITY_MATRIX=2097152 SENDER=alice CURRENT_ID=alice"));
}

TEST(Lifecycle, StartsAreCountedAndTheLibraryStartsAgain) {
    VKTPCleanup();
    VKTPInitialize(7, 16);
    VKTPInitialize(9, 17);
    VKTPCleanup();
    EXPECT_EQ(VKTPMessage().getVendorID(), 7);
    EXPECT_GE(jxfMessageFd(), 0);
    VKTPCleanup();
    EXPECT_EQ(jxfMessageFd(), -1);

    const Library again(15);
    fake::MessagingServer server;
    server.expect({.version = 15});
    Client alice("alice", server.where());
    alice.logOn();
    EXPECT_EQ(server.received(OES_HELO).front().version, 15);
}

}  // namespace
