#include "fake_http/HttpServer.h"
#include "fixture/Messaging.h"
#include "jxf/Events/JXFNotification.h"
#include "vktp/VKTPColoSelector.h"

namespace {

using fake::HttpPeer;
using fake::HttpRequest;
using testing::ElementsAre;
using Port = VKTPConfigurationDatabase::Port;

/// Bans go by host, so each farm has an address of its own.
struct Farm : fake::HttpServer {
    /// With status 0 it never answers.
    Farm(int status, const std::string& answer)
        : HttpServer(
              [=](const HttpRequest& request, HttpPeer& peer) {
                  status == 0 ? peer.hangsUp() : peer.respond(request.path() == "/capacity" ? status : 404, answer);
              },
              {.where = {test_support::private_loopback_address()}}) {}

    VKTPConfigurationDatabase::Colo entry() const { return {text(where().address), static_cast<Port>(where().port)}; }
};

struct Progress : JXFNotificationListener {
    void handleNotification(JXFSharedPtr<JXFNotification> notification) override {
        const auto& data = *static_cast<VKTPColoSelector::ProgressEventData*>(notification->data());
        steps.push_back(std::to_string(data.step) + (data.error.failed() ? ':' + std::to_string(data.httpStatus) : ""));
    }
    Texts steps;
};

struct Farms : MessagingTest {
    Farms() {
        alice.configuration->setConnectionServer(text("only.farms.know.invalid"));
        alice.configuration->setColoResponseTimeout(3000);
    }

    std::string outcome() {
        EXPECT_TRUE(alice.await(VKS_Offline));
        return alice.session->events.back();
    }

    Farm silent{0, ""};
    Farm full{200, "COLO_CAPACITY=0 CS_IP_ADDRESS=127.0.0.1"};
    Farm free{200, " COLO_CAPACITY=1\r\nCS_IP_ADDRESS=127.0.0.1\r\n"};
    Farm broken{503, "COLO_CAPACITY=1 CS_IP_ADDRESS=127.0.0.1"};
};

TEST_F(Farms, TheFreeOneWinsWithoutWaitingForTheSilentOne) {
    alice.configuration->setColoList({silent.entry(), full.entry(), free.entry()});
    alice.logOn();
    EXPECT_EQ(free.requests().at(0).header("host"), free.where().address);
    advance(10s);
    EXPECT_THAT(alice.session->events, ElementsAre("connect", "helo", "prelogin", "login alice alice"));
}

TEST_F(Farms, TheBackupsAreAskedOnceTheOthersHaveFailed) {
    const auto progress = jxfMake<Progress>();
    JXFNotificationManager::hookNotification(progress, VKTPColoSelector::ProgressEvent, nullptr);
    alice.configuration->setColoList({silent.entry(), broken.entry()});
    alice.configuration->setBackupColoList({free.entry()});
    alice.startLogon();
    ASSERT_TRUE(runUntil([&] { return progress->steps.size() == 2; }));
    EXPECT_THAT(free.requests(), testing::IsEmpty());

    advance(3s);
    ASSERT_TRUE(alice.await(VKS_Online));
    EXPECT_THAT(progress->steps, ElementsAre("1", "1:503", "1", "2", "3", "4"));
}

TEST_F(Farms, EachAttemptPollsAgainAndTheLastErrorIsReported) {
    alice.configuration->setRetryCount(1);
    alice.configuration->setColoList({full.entry()});
    alice.startLogon();
    EXPECT_EQ(outcome(), "logonFailure VKTP.PalaverSystemBusy");
    EXPECT_EQ(full.requests().size(), 2U);

    alice.configuration->setColoList({silent.entry()});
    alice.startLogon();
    advance(6s);
    EXPECT_EQ(outcome(), "logonFailure VKTP.ColoSelectionTimeout");

    alice.configuration->setColoList({broken.entry()});
    alice.configuration->setBackupColoList({{text("no host"), 80}});
    alice.startLogon();
    EXPECT_EQ(outcome(), "logonFailure FND.0002") << "not one backup request could be started";
}

TEST_F(Farms, ARefusalBansTheFarmForFiveMinutesAndTheNextSessionKeepsAlive) {
    const Farm reserve(200, "COLO_CAPACITY=1 CS_IP_ADDRESS=127.0.0.1");
    alice.configuration->setRetryCount(1);
    alice.configuration->setColoList({free.entry()});
    alice.configuration->setBackupColoList({reserve.entry()});
    server.answerNext(OES_USER_LOGIN_2, {OES_USER_LOGIN_2, -1, {{VKTP_FLD_ERROR_CODE, "7"}}});

    alice.startLogon();
    ASSERT_TRUE(alice.await(VKS_Online));
    alice.logOn();
    EXPECT_EQ(free.requests().size(), 1U);
    EXPECT_EQ(reserve.requests().size(), 2U);

    server.answerNext(OES_USER_LOGIN_2, {OES_USER_LOGIN_2, -1, {{VKTP_FLD_ERROR_CODE, "7"}}});
    alice.startLogon();
    ASSERT_TRUE(alice.await(VKS_Online));
    EXPECT_EQ(free.requests().size(), 2U) << "with every farm banned, all get another chance";
    advance(5min);
    EXPECT_EQ(awaitPackets(OES_KEEP_ALIVE).size(), 1U);

    server.answerNext(OES_USER_LOGIN_2, {OES_USER_LOGIN_2, -1, {{VKTP_FLD_ERROR_CODE, "7"}}});
    alice.logOn();
    advance(5min);
    alice.logOn();
    EXPECT_EQ(free.requests().size(), 4U) << "the ban has run out";
}

TEST_F(Farms, LoggingOffDuringThePollEndsIt) {
    alice.configuration->setColoList({silent.entry()});
    alice.configuration->setBackupColoList({free.entry()});
    alice.startLogon();
    alice.logOff();
    advance(10s);
    EXPECT_THAT(alice.session->events, ElementsAre("logoff"));
    EXPECT_THAT(free.requests(), testing::IsEmpty());
}

}  // namespace
