#include "modules/ModuleTest.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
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
        {[&] { module->setStatus(0, false); }, "198/0 10=0 138=0"},
        {[&] { module->setStatus(5, true); }, "198/0 10=5 47=0 138=1"},
        {[&] { module->setStatus(999, false); }, "198/0 10=999 138=0"},
        {[&] { module->setStatus(10, false), module->setStatus(-1, false), module->setStatus(99, false); }, ""},
        {[&] { module->setCustomStatus(1, 0, text("out"), false, text("")); }, "198/0 10=99 47=1 19=out 97=1 187=0"},
        {[&] { module->setCustomStatus(2, 3, text("out"), true, text("url")); },
         "198/0 10=99 47=2 19=out 97=1 187=3 184=url 138=1"},
        {[&] { module->sendAvatarPrefs(me, 2); }, "199/0 3=alice 213=2"},
        {[&] { VKTPPresenceModule().setStatus(0, false); }, ""},
    });
}

TEST_F(Presence, EachMessageTakesItsOwnChoiceOfFields) {
    const std::string all =
        " 7=b 4=s 5=t 241=2 10=3 11=4 13=5 17=6 19=m 47=1 60=7 137=8 138=9 184=l 187=2 191=mood 192=i 197=h 198=10 "
        "204=default 205=z 213=11 244=12 283=1";
    expectNotices({
        {"198/1" + all,
         {"away b@2,online=1,session=4,location=5,port=6,idle=8,noIdle=1,away=3,says=m,dnd=1,linkType=2,link=l"}},
        {"2/1" + all, {"logoff b@2,session=4,location=5,device=7,away=3,says=m"}},
        {"1/1" + all,
         {"update [b@2,online=1,session=4,location=5,port=6,device=7,idle=8,icon=i,away=3,says=m,dnd=1,linkType=2,"
          "link=l,mood=mood,hash=h,system=10,zoom=z,shown=11]"}},
        {"240/100 302=315 300=315" + all + " 301=315 303=315",
         {"prelogin [b@2,online=1,session=4,location=5,port=6,device=7,idle=8,relogin=1,can=12,icon=i,away=3,says=m,"
          "dnd=1,linkType=2,link=l,mood=mood,hash=h,system=10,zoom=z,shown=11]"}},
        {"188/1" + all, {"avatar s@2,online=1,session=4,away=0,mood=mood,hash=h,system=10,zoom=z"}},
        {"188/0" + all, {"avatar t@2,online=1,session=4,away=0,mood=default,hash=h,system=10,zoom=z"}},
        {"199/1" + all, {"prefs s@2 t 11"}},
        {"223/1" + all + " 7=later 244=1", {"capability b@2,can=12"}},
        {"6/1" + all, {"capability s@2,can=12"}},
    });
}

TEST_F(Presence, ReadsListsAndDropsWhatIsIncomplete) {
    expectNotices({
        {"1/1 10=5 7=a 10=2 7=b 19=x", {"update [a,online=1,away=2 b,online=1,says=x]"}},
        {"240/1 302=315 300=315 7=a 302=316 300=316 258=chess 10=1 301=316 303=316 301=315 300=315 7=b 10=-1 301=315 "
         "303=315",
         {"update [a b,away=-1]"}},
        {"240/0 302=315 300=315 7=unclosed 301=315", {"info []"}},
        {"199/0 5=t 213=1", {"prefs t t 1"}},
        {"199/0 5=t", {}},
        {"198/1 7=a 10=14", {}},
        {"198/0 7=a 10=1", {}},
        {"2/1 10=1", {}},
        {"223/1 7=a 244=1", {}},
        {"223/1 7=a 241=0 244=0", {}},
        {"240/2", {}},
    });
}

TEST_F(Presence, DoesNotReportTheAvatarsOfIgnoredUsers) {
    alice.add<VKTPBuddyManagementModule>()->setBlockNonFriends(true);
    expectNotices({{"188/1 4=stranger 197=h", {}}});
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
