#include <unistd.h>

#include "fake_messaging/HttpFront.h"
#include "fixture/Messaging.h"
#include "misbehaving_peer/MisbehavingPeer.h"
#include "test_support/stock_servers.h"

namespace {

using fake::attributeIn;
using fake::HttpPeer;
using fake::HttpRequest;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Port = VKTPConfigurationDatabase::Port;

const std::string awkward = "grüße 😀 ^$ ^ \x01\x1A\x1B\x1F\t <&>\"' ";
/// Goes nowhere, and reliable messaging leaves it alone.
constexpr std::uint16_t plainCommand = 4000;

bool isPoll(const HttpRequest& request) { return attributeIn(request.body, "Channel") == "ServerPost"; }
bool isPlain(const HttpRequest& request) { return attributeIn(request.body, "Command") == "4000"; }

/// Alice uses the HTTP channel, with the front as her proxy; Bob stays on raw TCP.
class HttpChannel : public MessagingTest {
protected:
    HttpChannel() {
        alice.configuration->setConnectionMode(VKTPConfigurationDatabase::ConnectionMode::Firewall);
        alice.configuration->setHttpConnectionServer(text(front.where().address));
        alice.configuration->setHttpConnectionServerPort(static_cast<Port>(front.where().port));
        useProxy(front.where());
    }

    void useProxy(const test_support::endpoint& proxy) {
        alice.configuration->setHttpProxyEnabled(true);
        alice.configuration->setHttpProxyServer(text(proxy.address));
        alice.configuration->setHttpProxyPort(static_cast<Port>(proxy.port));
    }

    void chatBothWays() {
        alice.logOn();
        bob.logOn();
        alice.send(bob, awkward);
        EXPECT_THAT(bob.awaitLines(1), ElementsAre(awkward));
        bob.send(alice, awkward);
        bob.send(alice, "second");
        EXPECT_THAT(alice.awaitLines(2), ElementsAre(awkward, "second"));
        alice.logOff();
        EXPECT_EQ(front.violations(), 0);
    }

    /// Real proxies tunnel to the real port.
    fake::HttpServer httpsPort() {
        return {[this](const HttpRequest& request, HttpPeer& peer) { front.handle(request, peer); },
                {.where = {front.where().address, 443}, .certificate = &front.certificate()}};
    }

    VKTPMessagePtr sendPlain(const std::string& line) {
        auto message = messageOf({plainCommand, 0, {{14, line}}});
        alice.service->sendMessage(message);
        return message;
    }

    [[nodiscard]] bool awaitLog(const std::string& piece, std::size_t times = 1) {
        return runUntil([&] {
            const std::string all = log->text();
            std::size_t found = 0;
            for (std::size_t at = 0; (at = all.find(piece, at + 1)) != all.npos;) ++found;
            return found >= times;
        });
    }

    std::size_t polls() const {
        const auto all = front.requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), isPoll));
    }

    test_support::mailbox<bool> release;
    std::atomic<int> intercepted = 0;
    fake::HttpFront front{server, test_support::private_loopback_address()};
    const test_support::scoped_variable trust{"SSL_CERT_FILE", front.certificate().file()};
    const JXFSharedPtr<LogRecorder> log = LogRecorder::attach();
};

TEST_F(HttpChannel, CarriesASessionAndKeepsItsSecretsOutOfTheLog) {
    chatBothWays();
    EXPECT_THAT(alice.session->events, ElementsAre("helo", "prelogin", "login alice alice", "logoff"));

    const auto requests = front.requests();
    const std::string secret = attributeIn(requests[0].body, "Secret");
    EXPECT_THAT(secret, testing::MatchesRegex("(3[0-9]){8}"));
    EXPECT_EQ(requests[0].tunnel, front.where().address + ":443");
    EXPECT_EQ(requests[0].body, "<Session Payload=\"yes\" Channel=\"ClientPost\" Secret=\"" + secret +
                                    "\" ClientCounter=\"0\" ClientSeqno=\"0\" ><Vktp Command=\"87\" Status=\"0\" "
                                    "Version=\"16\" VendorId=\"0\" SessionId=\"0\" >1^$alice^$</Vktp></Session>");
    EXPECT_EQ(requests[1].target, "http://" + front.where().text() + '/');
    EXPECT_EQ(requests[1].header("cookie"), "T=t-cookie-secret; O=o-cookie-secret");
    EXPECT_THAT(requests,
                testing::Contains(testing::Field(&HttpRequest::body, HasSubstr("gr&#195;&#188;&#195;&#159;e"))));

    EXPECT_THAT(log->text(), HasSubstr("Sent: type = 84"));
    for (const std::string& hidden : {secret, attributeIn(requests[1].body, "ClientHash"), std::string("-secret")})
        EXPECT_THAT(log->text(), Not(HasSubstr(hidden)));
}

TEST_F(HttpChannel, WorksThroughTinyproxy) {
    if (geteuid() != 0) GTEST_SKIP() << "port 443 needs root";
    const fake::HttpServer secure = httpsPort();
    const test_support::tinyproxy proxy("alice", "proxy-secret");
    useProxy(proxy.where());
    alice.configuration->setHttpProxyUserName(text("alice"));
    alice.configuration->setHttpProxyPassword(text("proxy-secret"));
    chatBothWays();
    EXPECT_THAT(front.requests().back().header("via"), HasSubstr("tinyproxy"));
}

TEST_F(HttpChannel, WorksThroughASocksProxy) {
    const test_support::microsocks proxy("alice", "proxy-secret");
    alice.configuration->setSocksProxyEnabled(true);
    alice.configuration->setSocksProxyServer(text(proxy.where().address));
    alice.configuration->setSocksProxyPort(static_cast<Port>(proxy.where().port));
    alice.configuration->setSocksProxyUserName(text("alice"));
    alice.configuration->setSocksProxyPassword(text("proxy-secret"));
    chatBothWays();
    EXPECT_THAT(proxy.output(), HasSubstr("connected to " + front.where().text()));
}

TEST_F(HttpChannel, NeverSendsTheSecretToAnUntrustedServer) {
    const fake::Certificate stranger(front.where().address);
    const test_support::scoped_variable distrust("SSL_CERT_FILE", stranger.file());
    alice.startLogon();
    for (std::size_t retry = 1; retry <= 3; ++retry) {
        ASSERT_TRUE(awaitLog("Problems sending message OES_HELO", retry));
        advance(2s);
    }
    ASSERT_TRUE(alice.await(VKS_Offline));
    pump();
    EXPECT_THAT(alice.session->events, ElementsAre("logonFailure FND.0001"));
    EXPECT_THAT(front.requests(), IsEmpty());
}

TEST_F(HttpChannel, AnErrorStatusOrATruncatedAnswerIsRetriedAndNothingOvertakes) {
    alice.logOn();
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) {
        if (!isPlain(request)) return false;
        const int attempt = ++intercepted;
        if (attempt == 1) peer.respond(500, "<html>oops");
        if (attempt == 2) peer.write("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n<Session");
        if (attempt == 3) {
            front.serve(request, peer);
            peer.respond(200, "<Session Channel='ClientPost'><Vktp Command='4000'>14^$answer^$</Vktp></Session>");
        }
        return attempt <= 3;
    });
    sendPlain("first");
    sendPlain("second");
    for (std::size_t retry = 1; retry <= 2; ++retry) {
        ASSERT_TRUE(awaitLog("Problems sending message", retry));
        advance(2s);
    }
    EXPECT_THAT(awaitPackets(plainCommand, 2), ElementsAre("4000/0 MSG=first", "4000/0 MSG=second"));
    EXPECT_EQ(show(alice.chat->messages.back()), "4000/0 MSG=answer");
    EXPECT_EQ(front.violations(), 0);
}

TEST_F(HttpChannel, AReplyOfMorePacketsThanAServerSendsIsDroppedWholeAndTheSessionGoesOn) {
    alice.logOn();
    alice.chat->messages.clear();
    // A few more empty packets than a reply is read for: its 16 MiB could hold two million.
    std::string flood = "<Session Channel='ClientPost'>";
    for (int packet = 0; packet < 70'000; ++packet) flood += "<Vktp Command='4000'/>";
    flood += "</Session>";
    const std::string answer = "<Session Channel='ClientPost'><Vktp Command='4000'>14^$answer^$</Vktp></Session>";
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) {
        if (!isPlain(request)) return false;
        front.serve(request, peer);
        return peer.respond(200, ++intercepted == 1 ? flood : answer);
    });
    sendPlain("first");
    sendPlain("second");
    EXPECT_THAT(awaitPackets(plainCommand, 2), ElementsAre("4000/0 MSG=first", "4000/0 MSG=second"));
    ASSERT_TRUE(runUntil([&] { return !alice.chat->messages.empty(); }));
    ASSERT_TRUE(awaitLog("holds more than 65536 nodes"));
    EXPECT_EQ(alice.chat->messages.size(), 1U);
    EXPECT_EQ(show(alice.chat->messages.front()), "4000/0 MSG=answer");
    EXPECT_EQ(front.violations(), 0);
}

TEST_F(HttpChannel, APacketWithAValueThatGoesOnAfterAZeroByteIsDropped) {
    alice.logOn();
    alice.chat->messages.clear();
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) {
        if (!isPlain(request)) return false;
        front.serve(request, peer);
        return peer.respond(200, "<Session Channel='ClientPost'><Vktp Command='4000'>4^$bob^@x^$14^$forged^$</Vktp>"
                                 "<Vktp Command='4000'>4^$bob^@^$14^$padded^$</Vktp></Session>");
    });
    sendPlain("first");
    ASSERT_TRUE(runUntil([&] { return !alice.chat->messages.empty(); }));
    ASSERT_TRUE(awaitLog("has bytes after a zero byte"));
    EXPECT_EQ(alice.chat->messages.size(), 1U);
    EXPECT_EQ(show(alice.chat->messages.front()), "4000/0 SENDER=bob MSG=padded");
}

TEST_F(HttpChannel, ALateAnswerCallsOffTheRetry) {
    alice.logOn();
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) {
        if (!isPlain(request)) return false;
        const std::string reply = front.serve(request, peer);
        ++intercepted;
        return release.take() && peer.respond(200, reply);
    });
    sendPlain("late");
    sendPlain("next");
    awaitPackets(plainCommand, 1);
    advance(3s);
    ASSERT_TRUE(awaitLog("Problems sending message"));

    release.put(true);
    awaitPackets(plainCommand, 2);
    advance(2s);
    release.put(true);
    settle(alice);
    EXPECT_THAT(awaitPackets(plainCommand, 2), ElementsAre("4000/0 MSG=late", "4000/0 MSG=next"));
    EXPECT_THAT(alice.session->failed, IsEmpty());
}

TEST_F(HttpChannel, AMessageAnsweredAfterTheSessionHasEndedHasItsOneOutcome) {
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) {
        if (!isPlain(request)) return false;
        const std::string reply = front.serve(request, peer);
        return release.take() && peer.respond(200, reply);
    });
    const auto outcomes = [&](const VKTPMessagePtr& message) {
        return std::ranges::count(alice.session->sent, message) +
               std::ranges::count(alice.session->failed, message, &std::pair<VKTPMessagePtr, JXFError>::first);
    };
    // Polls go on beside it, so the request is not always the last.
    const auto carryingLate = [&] {
        return std::ranges::count_if(front.requests(), [](const HttpRequest& request) {
            return request.body.find(">14^$late^$<") != std::string::npos;
        });
    };
    for (const bool logsOnAgain : {false, true}) {
        SCOPED_TRACE(logsOnAgain ? "and a new logon" : "");
        alice.logOn();
        alice.session->failed.clear();
        const auto late = messageOf({plainCommand, 0, {{14, "late"}}});
        const auto queued = messageOf({plainCommand, 0, {{14, "queued"}}});
        const auto sentBefore = carryingLate();
        alice.service->sendMessage(late);
        alice.service->sendMessage(queued);
        ASSERT_TRUE(runUntil([&] { return carryingLate() > sentBefore; }));
        alice.service->cleanUpAndClose();
        if (logsOnAgain) alice.logOn();
        release.put(true);

        EXPECT_TRUE(runUntil([&] { return outcomes(late) > 0; }));
        advance(1min);
        pump();
        EXPECT_EQ(alice.session->sent.back(), late);
        EXPECT_EQ(outcomes(late), 1);
        EXPECT_THAT(alice.session->failed, ElementsAre(testing::Pair(queued, JXFError(VKTP_OperationCancelled))));
    }
}

TEST_F(HttpChannel, WhenTheFrontMessageFailsForGoodEachQueuedOneHearsOfItsEndInTheOrderItWasSent) {
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) { return isPlain(request) && peer.respond(500); });
    const struct {
        Client& client;
        std::function<void()> failFront;
        Texts outcomes;
    } channels[] = {
        {bob,
         [&] { server.disconnect("bob"); },
         {"MSG=first sent", "MSG=second VKTP.OperationCancelled", "MSG=third VKTP.OperationCancelled"}},
        {alice,
         [&] {
             for (std::size_t retry = 1; retry <= 3; ++retry) {
                 ASSERT_TRUE(awaitLog("Problems sending message", retry));
                 advance(2s);
             }
         },
         {"MSG=first FND.0205", "MSG=second VKTP.OperationCancelled", "MSG=third VKTP.OperationCancelled"}},
    };
    for (const auto& channel : channels) {
        Client& client = channel.client;
        SCOPED_TRACE(client.name);
        client.logOn();
        advance(1s);
        Texts heard;
        const auto isPlainOne = [](const VKTPMessagePtr& message) { return message->getCommand() == plainCommand; };
        client.session->onOutcome = [&](const VKTPMessagePtr& message, const std::string& outcome) {
            if (isPlainOne(message)) heard.push_back(show(message).substr(sizeof "4000/0") + ' ' + outcome);
        };
        for (const char* line : {"first", "second", "third"})
            client.service->sendMessage(messageOf({plainCommand, 0, {{14, line}}}));
        ASSERT_TRUE(jxf_fixture::pumpUntil([&] {
            return std::ranges::any_of(front.requests(), isPlain) ||
                   std::ranges::any_of(client.session->sent, isPlainOne);
        }));
        channel.failFront();
        // The stopped clock keeps the two behind the first in bob's rate limiter.
        ASSERT_TRUE(jxf_fixture::pumpUntil([&] { return client.service->connectionState() == VKS_Offline; }));
        pump();
        EXPECT_EQ(heard, channel.outcomes);
    }
}

TEST_F(HttpChannel, ATryThatTimedOutCountsOnceWhenItFailsLater) {
    alice.logOn();
    // Each try has no answer for its 3 s; then the server hangs up.
    front.intercept(
        [&](const HttpRequest& request, HttpPeer&) { return isPlain(request) && ++intercepted && release.take(); });
    sendPlain("unanswered");
    for (int attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(runUntil([&] { return intercepted == attempt; })) << "attempt " << attempt;
        advance(3s);
        release.put(true);
        if (attempt == 4) break;  // the session is over, and the try with it
        ASSERT_TRUE(awaitLog("processEvent: VKTPHttpClient::FailureEvent", attempt)) << "attempt " << attempt;
        advance(2s);
    }
    ASSERT_TRUE(alice.await(VKS_Offline));
    EXPECT_THAT(alice.session->failed, ElementsAre(testing::Pair(testing::_, JXFError(VKTP_NetworkFailure))));
    EXPECT_EQ(intercepted, 4) << "four tries in all";
}

TEST_F(HttpChannel, TheLogoffOfAnEarlierSessionAnsweredAfterANewLogonLeavesTheNewSessionAlone) {
    const auto isLogoff = [](const HttpRequest& request) {
        return attributeIn(request.body, "Command") == std::to_string(OES_USER_LOGOFF);
    };
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) {
        if (!isLogoff(request)) return false;
        const std::string reply = front.serve(request, peer);
        return release.take() && peer.respond(200, reply);
    });
    alice.logOn();
    alice.service->logoff(0);
    ASSERT_TRUE(runUntil([&] { return std::ranges::any_of(front.requests(), isLogoff); }));
    alice.logOn();
    release.put(true);

    EXPECT_TRUE(runUntil([&] {
        return std::ranges::any_of(alice.session->sent, [](const VKTPMessagePtr& message) {
            return message->getCommand() == OES_USER_LOGOFF;
        });
    })) << "the application still hears that it was sent";
    pump();
    EXPECT_TRUE(alice.service->isConnected());
}

TEST_F(HttpChannel, AnErrorReplyFailsItsMessageAndOnlyAnInvalidRequestEndsTheSession) {
    alice.logOn();
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) {
        if (!isPlain(request)) return false;
        return peer.respond(200, ++intercepted == 1 ? "<Error Message='busy'/>" : "<Error Message='invalid request'/>");
    });
    sendPlain("refused");
    ASSERT_TRUE(runUntil([&] { return !alice.session->failed.empty(); }));
    settle(alice);

    sendPlain("fatal");
    ASSERT_TRUE(alice.await(VKS_Offline));
    EXPECT_EQ(alice.session->events.back(), "forcedLogoff VKTP.ServerClosedConnection ''");
    const auto protocolError = testing::Pair(testing::_, JXFError(JXFCommonErrors::FND_netProtocolError));
    EXPECT_THAT(alice.session->failed, ElementsAre(protocolError, protocolError));
}

TEST_F(HttpChannel, ThePollIsRenewedAfterAPauseOnNonsenseAndAtOnceForAKeepAlive) {
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) {
        return isPoll(request) && ++intercepted == 1 && peer.respond(200, "<Session Channel='ServerPost'/>");
    });
    alice.logOn();
    ASSERT_TRUE(awaitLog("processEvent: VKTPHttpClient::SuccessEvent", 3));
    advance(1s);
    EXPECT_EQ(polls(), 1U);
    advance(1s);
    ASSERT_TRUE(runUntil([&] { return polls() == 2; }));

    // Polls left unanswered are replaced meanwhile, so only the log tells which renewal the keep-alive made.
    advance(5min);
    ASSERT_TRUE(awaitLog("skipping sending OES_KEEP_ALIVE, resetting POST SERVER channel instead"));
    EXPECT_THAT(server.received(OES_KEEP_ALIVE), IsEmpty());
    const auto confirms = [](const HttpRequest& request) {
        return isPoll(request) && !attributeIn(request.body, "ServerSeqno").empty();
    };
    EXPECT_THAT(front.requests(), Not(testing::Contains(testing::Truly(confirms))));
    server.send("alice", {plainCommand, 1});
    ASSERT_TRUE(runUntil([&] { return std::ranges::any_of(front.requests(), confirms); }));
}

TEST_F(HttpChannel, APollLeftUnansweredIsReplacedAtItsDeadlineAndWhatItHeldComesThroughTheNext) {
    fake::MisbehavingPeer peer({.server = front.where()});
    useProxy(peer.where());
    alice.logOn();
    bob.logOn();
    ASSERT_TRUE(runUntil([&] { return polls() == 1; }));
    peer.goSilent();
    const std::size_t made = peer.connections();
    const std::size_t open = peer.open();
    bob.send(alice, "while the poll hangs");
    ASSERT_TRUE(runUntil([&] { return !server.received(OES_USER_HAS_MSG).empty(); }));

    advance(74s);
    EXPECT_EQ(peer.connections(), made);
    advance(1s);
    EXPECT_TRUE(runUntil([&] { return peer.connections() == made + 1 && peer.open() == open; }))
        << "a new poll, and the old one's connection closed";
    peer.relay();
    EXPECT_THAT(alice.awaitLines(1), ElementsAre("while the poll hangs"));
}

TEST_F(HttpChannel, JoinsChunksAndIgnoresAnotherSessionsReply) {
    alice.logOn();
    const std::string chunks =
        "Channel='ClientPost'><Vktp Command='4000' Status='9'>14^$a^@</Vktp><Vktp Command='4001' Status='-1'/>"
        "<Vktp Command='4000' Status='1'>b^f^$</Vktp></Session>";
    front.intercept([&](const HttpRequest& request, HttpPeer& peer) {
        return isPlain(request) &&
               peer.respond(200, (++intercepted == 1 ? "<Session SessionId='x-1' " : "<Session ") + chunks);
    });
    alice.chat->messages.clear();
    sendPlain("1");
    sendPlain("2");
    settle(alice);
    ASSERT_EQ(alice.chat->messages.size(), 2U);
    EXPECT_EQ(show(alice.chat->messages[0]), "4001/-1");
    EXPECT_EQ(show(alice.chat->messages[1]), "4000/1 MSG=ab");
    EXPECT_EQ(alice.chat->messages[1]->getSessionID(), server.sessionIdOf("alice"));
}

TEST_F(HttpChannel, WhatCannotBeEncodedIsReportedOnceAtOnceAndTheSessionGoesOn) {
    alice.logOn();
    bob.logOn();
    const auto longest = sendPlain(std::string(10'000 - 26, '<'));
    EXPECT_EQ(awaitPackets(plainCommand).size(), 1U);
    // Its answer is on its way still, and would come too late in the minute below.
    EXPECT_TRUE(runUntil([&] { return std::ranges::count(alice.session->sent, longest) == 1; }));

    const std::string tooLong(10'000 - 25, 'x');
    std::vector<VKTPMessagePtr> refused;
    for (const std::string& bad : {tooLong, std::string("forged\xC0\x80"
                                                        "5\xC0\x80"
                                                        "bob")}) {
        refused.push_back(messageOf({plainCommand, 0, {{14, bad}}}));
        alice.service->sendMessage(refused.back());
    }
    refused.push_back(alice.send(bob, tooLong));
    const auto start = JXFClock::now();
    ASSERT_TRUE(runUntil([&] { return alice.session->failed.size() == refused.size(); }));
    EXPECT_LT(JXFClock::now() - start, 1s);

    advance(1min);
    const auto once = [](const VKTPMessagePtr& message) {
        return testing::Pair(message, JXFError(JXFCommonErrors::FND_commonInvalidParameter));
    };
    EXPECT_THAT(alice.session->failed, ElementsAre(once(refused[0]), once(refused[1]), once(refused[2])));
    EXPECT_THAT(alice.session->unacknowledged, IsEmpty());
    EXPECT_EQ(alice.service->connectionState(), VKS_Online);
    sendPlain("next");
    EXPECT_EQ(awaitPackets(plainCommand, 2).back(), "4000/0 MSG=next");
    EXPECT_EQ(std::ranges::count_if(front.requests(), isPlain), 2) << "nothing else was ever sent";
    EXPECT_THAT(server.received(OES_USER_HAS_MSG), IsEmpty());
}

}  // namespace
