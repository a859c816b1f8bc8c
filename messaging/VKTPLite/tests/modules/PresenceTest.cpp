#include "modules/ModuleTest.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
#include "vktp/modules/VKTPIgnoreFilteringModule.h"
#include "vktp/modules/VKTPPresenceModule.h"

namespace {

using testing::ElementsAre;

/// The name, and whatever differs from a new record.
std::string describe(const JXFSharedPtr<VKTPUserInfo>& info) {
    std::string shown = show(info->identity());
    const auto number = [&](const char* name, std::int64_t value, std::int64_t initial = 0) {
        if (value != initial) shown += std::string(",") + name + '=' + show(value);
    };
    const auto words = [&](const char* name, const JXFConstStringPtr& value) {
        if (value && !value->isEmpty()) shown += std::string(",") + name + '=' + show(value);
    };
    number("online", info->isOnline());
    number("session", info->sessionID());
    number("location", info->inPalaver() | info->inChat() << 1 | info->inGames() << 2);
    number("port", info->port());
    number("device", info->deviceType());
    number("idle", info->idleTime());
    number("noIdle", info->noIdleTimeFlag());
    number("relogin", info->isRelogin());
    number("can", static_cast<std::int64_t>(info->capabilityMatrix()));
    words("icon", info->iconChecksum()->asString());
    if (const auto& status = info->statusInfo()) {
        number("away", status->awayStatus(), VKTP_AWAY_UNKNOWN);
        words("says", status->customMessage());
        number("dnd", status->customDNDStatus());
        number("linkType", status->customStatusLinkType());
        words("link", status->linkData());
    }
    if (const auto& avatar = info->avatarInfo()) {
        words("mood", avatar->avatarMood());
        words("hash", avatar->avatarHash());
        number("system", avatar->systemId());
        words("zoom", avatar->avatarZoom());
        number("shown", avatar->showAvatarInList());
    }
    return shown;
}

struct PresenceLog : VKTPPresenceObserver, CallLog {
    void onAwayStatus(User info) override { record("away", describe(info)); }
    void onUserLogoff(User info) override { record("logoff", describe(info)); }
    void onAvatarChanged(User info) override { record("avatar", describe(info)); }
    void onAvatarPrefs(VKTPIdentityPtr who, VKTPIdentityPtr target, int shown) override {
        record("prefs", who, target, shown);
    }
    void onBuddyInfo(Users users) override { record("info", showAll(users, describe)); }
    void onBuddyStatusUpdate(Users users) override { record("update", showAll(users, describe)); }
    void onPreloginBuddyInfo(Users users) override { record("prelogin", showAll(users, describe)); }
    void onCapabilityUpdated(User info) override { record("capability", describe(info)); }
};

using Presence = ModuleTest<VKTPPresenceModule, PresenceLog>;

TEST_F(Presence, SendsItsRequests) {
    EXPECT_TRUE(StrTo64BitValue(text(server.received(OES_USER_LOGIN_2).front().value(244))) & 0x800);
    expectRequests({
        {[&] { module->setStatus(0, false); }, "198/0 AWAY_STATUS=0 NO_IDLE_TIME=0"},
        {[&] { module->setStatus(5, true); }, "198/0 AWAY_STATUS=5 CUSTOM_DND_STATUS=0 NO_IDLE_TIME=1"},
        {[&] { module->setStatus(999, false); }, "198/0 AWAY_STATUS=999 NO_IDLE_TIME=0"},
        {[&] { module->setStatus(10, false), module->setStatus(-1, false), module->setStatus(99, false); }, ""},
        {[&] { module->setCustomStatus(1, 0, text("out"), false, text("")); },
         "198/0 AWAY_STATUS=99 CUSTOM_DND_STATUS=1 AWAY_MSG=out UTF8_FLAG=1 STATUS_LINK_TYPE=0"},
        {[&] { module->setCustomStatus(2, 3, text("out"), true, text("url")); },
         "198/0 AWAY_STATUS=99 CUSTOM_DND_STATUS=2 AWAY_MSG=out UTF8_FLAG=1 STATUS_LINK_TYPE=3 STATUS_DATA=url "
         "NO_IDLE_TIME=1"},
        {[&] { module->sendAvatarPrefs(me, 2); }, "199/0 USER_ID=alice SHOW_MY_AVATAR_IN_FRIEND_TREE=2"},
        {[&] { VKTPPresenceModule().setStatus(0, false); }, ""},
    });
}

TEST_F(Presence, EachMessageTakesItsOwnChoiceOfFields) {
    const std::string all =
        " BUDDY=b SENDER=s TARGET_USER=t CLOUD_ID=2 AWAY_STATUS=3 SESSION_ID=4 FLAG=5 PORT=6 AWAY_MSG=m "
        "CUSTOM_DND_STATUS=1 DEVICE_TYPE=7 IDLE_TIME=8 NO_IDLE_TIME=9 STATUS_DATA=l STATUS_LINK_TYPE=2 "
        "AVATAR_MOOD_ID=mood ICON_CHECKSUM=i AVATAR_HASH=h AVATAR_USER=10 "
        "AVATAR_DEFMOOD=default AVATAR_ZOOM=z SHOW_MY_AVATAR_IN_FRIEND_TREE=11 CAPABILITY_MATRIX=12 IS_RELOGIN=1";
    expectNotices({
        {"198/1" + all,
         {"away b@2,online=1,session=4,location=5,port=6,idle=8,noIdle=1,away=3,says=m,dnd=1,linkType=2,link=l"}},
        {"2/1" + all, {"logoff b@2,session=4,location=5,device=7,away=3,says=m"}},
        {"1/1" + all,
         {"update [b@2,online=1,session=4,location=5,port=6,device=7,idle=8,icon=i,away=3,says=m,dnd=1,linkType=2,"
          "link=l,mood=mood,hash=h,system=10,zoom=z,shown=11]"}},
        {"240/100 START_OF_LIST=315 START_OF_RECORD=315" + all + " END_OF_RECORD=315 END_OF_LIST=315",
         {"prelogin [b@2,online=1,session=4,location=5,port=6,device=7,idle=8,relogin=1,can=12,icon=i,away=3,says=m,"
          "dnd=1,linkType=2,link=l,mood=mood,hash=h,system=10,zoom=z,shown=11]"}},
        {"188/1" + all, {"avatar s@2,online=1,session=4,away=0,mood=mood,hash=h,system=10,zoom=z"}},
        {"188/0" + all, {"avatar t@2,online=1,session=4,away=0,mood=default,hash=h,system=10,zoom=z"}},
        {"199/1" + all, {"prefs s@2 t 11"}},
        {"223/1" + all + " BUDDY=later CAPABILITY_MATRIX=1", {"capability b@2,can=12"}},
        {"6/1" + all, {"capability s@2,can=12"}},
    });
}

TEST_F(Presence, ReadsListsAndDropsWhatIsIncomplete) {
    expectNotices({
        {"1/1 AWAY_STATUS=5 BUDDY=a AWAY_STATUS=2 BUDDY=b AWAY_MSG=x",
         {"update [a,online=1,away=2 b,online=1,says=x]"}},
        {"240/1 START_OF_LIST=315 START_OF_RECORD=315 BUDDY=a START_OF_LIST=316 START_OF_RECORD=316 APP_ID=chess "
         "AWAY_STATUS=1 END_OF_RECORD=316 END_OF_LIST=316 END_OF_RECORD=315 START_OF_RECORD=315 BUDDY=b AWAY_STATUS=-1 "
         "END_OF_RECORD=315 "
         "END_OF_LIST=315",
         {"update [a b,away=-1]"}},
        {"240/0 START_OF_LIST=315 START_OF_RECORD=315 BUDDY=unclosed END_OF_RECORD=315", {"info []"}},
        {"240/0 START_OF_LIST=315 START_OF_LIST=1 START_OF_LIST=315 START_OF_RECORD=315 BUDDY=once END_OF_RECORD=315 "
         "END_OF_LIST=315 START_OF_LIST=2",
         {"info [once]"}},
        {"240/0 START_OF_LIST=315 START_OF_RECORD=315 BUDDY=a START_OF_LIST=7 AWAY_STATUS=2 END_OF_RECORD=315 "
         "START_OF_RECORD=315 BUDDY=b END_OF_RECORD=315 END_OF_LIST=315 END_OF_LIST=7",
         {"info [a b]"}},
        {"199/0 TARGET_USER=t SHOW_MY_AVATAR_IN_FRIEND_TREE=1", {"prefs t t 1"}},
        {"199/0 TARGET_USER=t", {}},
        {"198/1 BUDDY=a AWAY_STATUS=14", {}},
        {"198/0 BUDDY=a AWAY_STATUS=1", {}},
        {"2/1 AWAY_STATUS=1", {}},
        {"223/1 BUDDY=a CAPABILITY_MATRIX=1", {}},
        {"223/1 BUDDY=a CLOUD_ID=0 CAPABILITY_MATRIX=0", {}},
        {"240/2", {}},
    });
}

TEST_F(Presence, DoesNotReportTheAvatarsOfIgnoredUsers) {
    alice.add<VKTPBuddyManagementModule>()->setBlockNonFriends(true);
    expectNotices({{"188/1 SENDER=stranger AVATAR_HASH=h", {}}});
}

TEST_F(Presence, DoesNotReportTheCapabilitiesOfIgnoredUsers) {
    alice.add<VKTPIgnoreFilteringModule>();
    alice.add<VKTPBuddyManagementModule>();
    alice.receive("241/0 START_OF_LIST=320 START_OF_RECORD=320 BUDDY=pest END_OF_RECORD=320 END_OF_LIST=320");
    const std::string rest = " CLOUD_ID=0 CAPABILITY_MATRIX=5";
    expectNotices({
        {"6/1 SENDER=pest" + rest, {}},
        // The filter judges the sender field, and the name may come first in field 1.
        {"6/1 CURRENT_ID=pest SENDER=pal" + rest, {}},
        {"6/1 SENDER=pal CURRENT_ID=pest" + rest, {}},
        {"6/1 SENDER=pal" + rest, {"capability pal,can=5"}},
    });
}

TEST_F(Presence, FollowsABuddyThroughASession) {
    server.befriend("alice", "bob");
    const auto bobsPresence = bob.add<VKTPPresenceModule>();
    bob.logOn();
    bobsPresence->setCustomStatus(0, 0, text("lunch"), false, nullptr);
    bob.logOff();
    ASSERT_TRUE(runUntil([&] { return observer->calls.size() == 3; }));
    EXPECT_THAT(observer->calls, ElementsAre(testing::StartsWith("update [bob,online=1"),
                                             "away bob,online=1,away=99,says=lunch", "logoff bob"));
}

}  // namespace

TEST_F(Presence, ANameThatAZeroByteWouldCutShortIsNoOnesName) {
    server.befriend("alice", "bob");
    bob.logOn();
    ASSERT_TRUE(runUntil([&] { return !observer->calls.empty(); }));
    observer->calls.clear();
    server.send("alice",
                {OES_USER_LOGOFF, 1, {{VKTP_FLD_BUDDY, std::string("bob\0x", 5)}, {VKTP_FLD_AWAY_STATUS, "99"}}});
    // The server tells of bob's own logoff after the forged one.
    bob.logOff();
    ASSERT_TRUE(runUntil([&] { return !observer->calls.empty() && observer->calls.back() == "logoff bob"; }));
    EXPECT_THAT(observer->calls, ElementsAre("logoff bob")) << "only bob's own";
}

TEST_F(Presence, HearsOfALogonByCommandOne) {
    server.befriend("alice", "bob");
    server.speak({.logonNoticeAsCommand1 = true});
    bob.logOn();
    settle(alice);
    EXPECT_THAT(observer->calls, ElementsAre(testing::StartsWith("update [bob,online=1,")));
}
