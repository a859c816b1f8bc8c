// The stealth, profiles, plugin and widget modules.

#include "jxf/JXFException.h"
#include "modules/ModuleTest.h"
#include "vktp/modules/VKTPOrsoloWidgetModule.h"
#include "vktp/modules/VKTPPluginModule.h"
#include "vktp/modules/VKTPProfilesModule.h"
#include "vktp/modules/VKTPStealthModule.h"

namespace {

using User = VKTPIdentityPtr;
using Text = JXFConstStringPtr;

struct StealthLog : VKTPStealthObserver, CallLog {
    void onInvisibleToList(int operation, int flag, const Users& users, int error) override {
        record("invisibleTo", operation, flag, showUsers(users), error);
    }
    void onVisibleToList(int operation, int flag, const Users& users, int error) override {
        record("visibleTo", operation, flag, showUsers(users), error);
    }
};

using Stealth = ModuleTest<VKTPStealthModule, StealthLog>;

TEST_F(Stealth, SendsItsRequests) {
    const User carol = user("carol", 2);
    const std::string list =
        " START_OF_LIST=319 START_OF_RECORD=319 BUDDY=carol CLOUD_ID=2 END_OF_RECORD=319 END_OF_LIST=319";
    expectRequests({
        {[&] { module->sendSetVisibility(true); }, "197/0 FLAG=1"},
        {[&] { module->sendSetVisibility(false); }, "197/0 FLAG=2"},
        {[&] { module->addToInvisibleToList(me, carol, false); }, "185/0 CURRENT_ID=alice COMMAND=1 FLAG=1" + list},
        {[&] { module->removeFromInvisibleToList(me, carol, true); }, "185/0 CURRENT_ID=alice COMMAND=2 FLAG=2" + list},
        {[&] { module->resetInvisibleToList(me, true); }, "185/0 CURRENT_ID=alice COMMAND=3 FLAG=2"},
        {[&] { module->addToVisibleToList(me, carol, true); }, "186/0 CURRENT_ID=alice COMMAND=1 FLAG=2" + list},
        {[&] { module->removeFromVisibleToList(me, carol, false); }, "186/0 CURRENT_ID=alice COMMAND=2 FLAG=1" + list},
        {[&] { module->resetVisibleToList(me, false); }, "186/0 CURRENT_ID=alice COMMAND=3 FLAG=1"},
        {[&] { VKTPStealthModule().sendSetVisibility(true); }, ""},
    });
    alice.service.reset();
    EXPECT_THROW(module->resetVisibleToList(me, false), JXFBadWeakPtrException);
}

TEST_F(Stealth, ReportsOnlyAnswersWithAResult) {
    const std::string users =
        " START_OF_LIST=319 START_OF_RECORD=319 BUDDY=a CLOUD_ID=2 FLAG=9 END_OF_RECORD=319 START_OF_RECORD=319 "
        "CLOUD_ID=3 END_OF_RECORD=319 START_OF_RECORD=319 BUDDY=b END_OF_RECORD=319 END_OF_LIST=319";
    expectNotices({
        {"185/1 COMMAND=1 FLAG=2 ERROR_CODE=0" + users, {"invisibleTo 1 2 [a@2 b] 0"}},
        {"186/1 COMMAND=2 ERROR_CODE=7" + users, {"visibleTo 2 1 [a@2 b] 7"}},
        {"186/1 ERROR_CODE=0" + users, {"visibleTo 3 1 [] 0"}},
        {"186/1 COMMAND=3 ERROR_CODE=0", {"visibleTo 3 1 [] 0"}},
        {"186/1 COMMAND=3 ERROR_CODE=0 START_OF_LIST=319 END_OF_LIST=319", {}},
        {"185/1 COMMAND=1" + users, {}},
        {"185/1 COMMAND=1 ERROR_CODE=0", {}},
    });
}

struct ProfilesLog : VKTPProfilesObserver, CallLog {
    void onProfileList(JXFSharedPtr<VKTPIdentityList> profiles, JXFSharedPtr<VKTPIdentityList> active) override {
        record("list", showUsers(*profiles), showUsers(*active));
    }
    void onProfileActivated(User profile) override { record("activated", profile); }
    void onProfileDeactivated(User profile) override { record("deactivated", profile); }
};

using Profiles = ModuleTest<VKTPProfilesModule, ProfilesLog>;

TEST_F(Profiles, AsksTheServerOnlyUpToVersion15) {
    const auto activate = [&] { module->activateProfile(user("work")); };
    const auto deactivate = [&] { module->deactivateProfile(user("work")); };
    expectRequests({{activate, ""}, {deactivate, ""}});
    speakVersion(15);
    expectRequests(
        {{activate, "7/0 USER_ID=work"}, {deactivate, "8/0 USER_ID=work"}, {[&] { module->activateProfile(me); }, ""}});
    EXPECT_FALSE(module->isActiveProfile(user("work")));
}

TEST_F(Profiles, ActiveOnesOutlastTheSessionIfTheAccountHasThem) {
    expectNotices({
        {"7/1 USER_ID=a USER_ID=work", {"activated work"}},
        {"8/1 USER_ID=never", {"deactivated never"}},
        {"7/1 USER_ID=", {}},
    });
    alice.logOff();
    module->activateProfile(user("foreign"));
    EXPECT_EQ(showUsers(*module->activeProfiles()), "[foreign work]");
    EXPECT_FALSE(module->isMyProfile(me));

    server.addAccount("alice", {.profiles = {"work", "home", "work"}});
    alice.logOn();
    EXPECT_THAT(observer->calls, testing::ElementsAre("list [alice home work] [work]"));
    EXPECT_TRUE(alice.service->isMyProfile(user("home")));
    JXFStringPtr info;
    alice.service->PrintIDInfo(info);
    EXPECT_EQ(show(info), "\nOur primary ID: alice\nOur active profiles:\n    Active profile ID: work\n");
}

struct PluginLog : VKTPPluginObserver, CallLog {
    static std::string describe(const Plugin& plugin) {
        return show(plugin->pluginId()) + '/' + show(JXFString::make(plugin->version())) + '/' +
               show(plugin->locale()) + '/' + show(plugin->type());
    }
    void onPluginPresence(User who, Plugin plugin, int available) override {
        record("has", who, describe(plugin), available);
    }
    void onPluginPresenceError(Plugin plugin, int available, int error) override {
        record("presenceError", describe(plugin), available, error);
    }
    void onApplicationMessage(User local, User remote, Text appId, Text cookie, Text message, int number) override {
        record("message", local, remote, appId, cookie, message, number);
    }
    void onSessionInitiation(User local, User remote, Plugin plugin, Text cookie, int action) override {
        record("session", local, remote, describe(plugin), cookie, action);
    }
    void onSessionInitiationError(User local, User remote, Text cookie, int error) override {
        record("sessionError", local, remote, cookie, error);
    }
};

using Plugins = ModuleTest<VKTPPluginModule, PluginLog>;

TEST_F(Plugins, SendsItsRequests) {
    const auto chess = jxfMake<VKTPPluginInfo>();
    chess->setPluginId(text("chess"));
    chess->setVersion(1.5);
    chess->setLocale(text("en"));
    const User to = user("carol");
    const Text cookie = text("c");

    using Module = VKTPPluginModule;
    int action = 0;
    for (const auto step : {&Module::sendInvite, &Module::sendAccept, &Module::sendDecline, &Module::sendCancel,
                            &Module::sendClose, &Module::sendLoaded, &Module::sendUnloaded}) {
        expectRequests({{[&] { (*module.*step)(me, to, chess, cookie); },
                         "233/0 CURRENT_ID=alice TARGET_USER=carol PLUGIN_ID=chess PLUGIN_TYPE=4 VERSION=1.5 LOCALE=en "
                         "COOKIE=c ACTION_TYPE=" +
                             show(++action)}});
    }
    expectRequests({
        {[&] { module->sendHandshakeError(me, to, cookie, 4000000000); },
         "233/-1 CURRENT_ID=alice TARGET_USER=carol COOKIE=c ERROR_CODE=4000000000"},
        {[&] { module->sendMessage(me, to, text("app"), cookie, text("e4")); },
         "234/0 CURRENT_ID=alice TARGET_USER=carol APP_ID=app COOKIE=c MSG=e4"},
        {[&] { module->sendMessage(me, to, text("app"), cookie, text("e4"), 7); },
         "234/0 CURRENT_ID=alice TARGET_USER=carol APP_ID=app COOKIE=c MSG=e4 SEQUENCE_NO=7"},
        {[&] { module->sendPluginPresence(chess, true); },
         "235/0 START_OF_LIST=316 START_OF_RECORD=316 APP_ID=chess VERSION=1.5 LOCALE=en END_OF_RECORD=316 "
         "END_OF_LIST=316 FLAG=1"},
        {[&] { module->sendPluginsPresence({}, false); }, "235/0 START_OF_LIST=316 END_OF_LIST=316 FLAG=0"},
    });
}

TEST_F(Plugins, ReportsWhatIsAddressedToUs) {
    const std::string two =
        " START_OF_LIST=316 START_OF_RECORD=316 APP_ID=chess VERSION=1.5 LOCALE=en END_OF_RECORD=316 "
        "START_OF_RECORD=316 APP_ID=go VERSION=x END_OF_RECORD=316 END_OF_LIST=316";
    expectNotices({
        {"233/1 SENDER=carol CLOUD_ID=2 TARGET_USER=alice PLUGIN_ID=chess PLUGIN_TYPE=3 VERSION=2 LOCALE=en COOKIE=c "
         "ACTION_TYPE=1",
         {"session alice carol@2 chess/2/en/3 c 1"}},
        {"233/-1 SENDER=carol TARGET_USER=alice COOKIE=c", {"sessionError alice carol c -1"}},
        {"233/1 SENDER=carol TARGET_USER=somebody COOKIE=c", {}},
        {"233/1 SENDER=carol TARGET_USER=alice", {}},
        {"234/0 SENDER=carol TARGET_USER=alice APP_ID=app COOKIE=c MSG=e4", {"message alice carol app c e4 -1"}},
        {"234/1 SENDER=carol TARGET_USER=alice APP_ID=app COOKIE=c MSG=", {}},
        {"235/1 BUDDY=carol FLAG=2" + two, {"has carol chess/1.5/en/4 0", "has carol go/0//4 0"}},
        {"235/1 BUDDY=carol FLAG=1 START_OF_LIST=316 START_OF_LIST=2" + two,
         {"has carol chess/1.5/en/4 1", "has carol go/0//4 1"}},
        {"235/1 BUDDY=carol FLAG=1 START_OF_LIST=316 START_OF_RECORD=316 APP_ID=go VERSION=nan END_OF_RECORD=316 "
         "END_OF_LIST=316",
         {"has carol go/0//4 1"}},
        {"235/-1 FLAG=1 ERROR_CODE=5" + two, {"presenceError chess/1.5/en/4 1 5", "presenceError go/0//4 1 5"}},
        {"240/1 START_OF_LIST=315 START_OF_RECORD=315 BUDDY=a" + two +
             " END_OF_RECORD=315 START_OF_RECORD=315 BUDDY=b CLOUD_ID=2 START_OF_LIST=316 START_OF_RECORD=316 "
             "END_OF_RECORD=316 START_OF_RECORD=316 APP_ID=dice END_OF_RECORD=316 "
             "END_OF_LIST=316 END_OF_RECORD=315 END_OF_LIST=315",
         {"has a chess/1.5/en/4 1", "has a go/0//4 1", "has b@2 dice/0//4 1"}},
    });
}

struct WidgetLog : VKTPOrsoloWidgetObserver, CallLog {
    static std::string describe(const JXFSharedPtr<VKTPOrsoloWidgetVisitor>& visitor) {
        const auto status = visitor->status();
        return show(visitor->id()) + '/' + show(visitor->cloudId()) + '/' + show(visitor->name()) + '/' +
               show(visitor->loginTime()) + '/' + show(status->awayStatus()) + '/' +
               show(status->customStatusLinkType()) + show(status->linkData());
    }
    void onWidgetBuddyList(std::vector<JXFSharedPtr<VKTPOrsoloWidgetInfo>> widgets) override {
        record("widgets", showAll(widgets, [](const auto& widget) {
                   return show(widget->id()) + ':' + show(widget->name()) + ':' + show(widget->status()) +
                          showAll(widget->visitors(), describe);
               }));
    }
    void onWidgetBuddyInfo(Text id, JXFSharedPtr<VKTPOrsoloWidgetVisitor> visitor) override {
        record("visitor", id, describe(visitor));
    }
    void onWidgetAction(int action, User who, Text id, Text name) override { record("action", action, who, id, name); }
    void onWidgetActionError(int action, User who, Text id, Text name, int error) override {
        record("actionError", action, who, id, name, error);
    }
};

using Widgets = ModuleTest<VKTPOrsoloWidgetModule, WidgetLog>;

TEST_F(Widgets, SendsItsRequestAndReportsVisitors) {
    expectRequests({{[&] { module->activateWidget(me, text("w1"), text("Weather"), true); },
                     "254/0 CURRENT_ID=alice WIDGET_ID=w1 WIDGET_NAME=Weather ACTION_TYPE=1"}});
    EXPECT_THROW(VKTPOrsoloWidgetModule().activateWidget(me, nullptr, nullptr, false), JXFBadWeakPtrException);
    expectNotices({
        {"252/1 START_OF_LIST=1 START_OF_RECORD=1 WIDGET_ID=w1 START_OF_LIST=2 START_OF_RECORD=2 ANON_ID=7 CLOUD_ID=2 "
         "ANON_NAME=v TIME=5000000000 AWAY_STATUS=1 WIDGET_STATUS_LINK=url END_OF_RECORD=2 START_OF_RECORD=2 "
         "END_OF_RECORD=2 END_OF_LIST=2 "
         "WIDGET_NAME=A "
         "WIDGET_STATUS=3 END_OF_RECORD=1 START_OF_RECORD=1 WIDGET_ID=w2 END_OF_RECORD=1 END_OF_LIST=1",
         {"widgets [w1:A:3[7/2/v/5000000000/1/4url -1/-1/(absent)/0/14/0] w2::0[]]"}},
        {"252/1 START_OF_LIST=1 END_OF_LIST=1", {}},
        {"253/1 ANON_ID=17 CLOUD_ID=2", {"visitor (absent) 17/0/(absent)/0/14/0"}},
        {"254/-1 CURRENT_ID=alice ACTION_TYPE=3 ACTION_TYPE=9 ERROR_CODE=12 WIDGET_ID=w1",
         {"actionError 3 alice w1 (absent) 12"}},
        {"254/0 ACTION_TYPE=9 WIDGET_NAME=A", {"action -1  (absent) A"}},
        {"254/2 ACTION_TYPE=1", {}},
    });
}

}  // namespace
