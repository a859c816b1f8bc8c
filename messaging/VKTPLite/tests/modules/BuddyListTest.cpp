#include <thread>

#include "jxf/JXFException.h"
#include "modules/ModuleTest.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
#include "vktp/modules/VKTPIgnoreFilteringModule.h"

namespace {

using testing::ElementsAre;
using User = VKTPIdentityPtr;
using Text = JXFStringPtr;

struct BuddyLog : VKTPBuddyManagementObserver, CallLog {
    void onBuddyList(JXFSharedPtr<VKTPBuddyListData> data) override {
        lists = data;
        const auto group = [](const auto& item) { return show(item->displayName()) + showUsers(*item->users()); };
        record("list", showAll(*data->buddyList(), group), showUsers(*data->ignoreList()),
               showUsers(*data->visibleToList()), showUsers(*data->invisibleToList()), showUsers(*data->unauthList()));
    }
    void onAuthorizationAccepted(User who) override { record("accepted", who); }
    void onAuthorizationDeclined(User who, Text why) override { record("declined", who, why); }
    void onNewBuddyOf(User target, User sender, Text message, std::int64_t, Text first, Text last) override {
        record("request", target, sender, message, first, last);
    }
    void onBuddyAdded(User current, JXFSharedPtr<VKTPUserInfo> buddy, Text group) override {
        record("added", current, buddy->identity(), buddy->isUnauth(), group);
    }
    void onAddBuddyError(User current, JXFSharedPtr<VKTPUserInfo> buddy, Text group, int error) override {
        record("notAdded", current, buddy->identity(), group, error);
    }
    void onBuddyRemoved(User current, User buddy, Text group) override { record("removed", current, buddy, group); }
    void onRemoveBuddyError(User current, User buddy, Text group, int error) override {
        record("notRemoved", current, buddy, group, error);
    }
    void onGroupRenamed(User current, Text to, Text from) override { record("renamed", current, to, from); }
    void onRenameGroupError(User current, Text to, Text from, int error) override {
        record("notRenamed", current, to, from, error);
    }
    void onBuddiesMoved(User current, const std::vector<JXFSharedPtr<VKTPMoveInfo>>& moves) override {
        record("moved", current, showAll(moves, [](const auto& move) {
                   return show(move->identity()) + ':' + show(move->sourceGroup()) + '>' + show(move->targetGroup()) +
                          ':' + show(move->errorCode());
               }));
    }
    void onAcceptPlvrInvite(User target, User invitee, Text email, Text group, Text first, Text last) override {
        record("joined", target, invitee, email, group, first, last);
    }
    void onIgnoreListModified(User current, User who, int flag, int error) override {
        record("ignore", current, who, flag, error);
    }
    void onIgnoreListUpdated() override { record("ignoreListUpdated"); }

    JXFSharedPtr<VKTPBuddyListData> lists;
};

class BuddyList : public ModuleTest<VKTPBuddyManagementModule, BuddyLog> {
protected:
    /// Whether the packet gets past the filters to a module.
    bool passes(const std::string& packet) {
        const std::size_t before = alice.chat->messages.size();
        alice.receive(packet);
        return alice.chat->messages.size() > before;
    }

    const User carol = user("carol", 2);
};

TEST_F(BuddyList, SendsItsRequests) {
    const auto move = jxfMake<VKTPMoveInfo>();
    move->setIdentity(carol);
    move->setSourceGroup(text("A"));
    move->setTargetGroup(text("B"));
    const auto add = [&] { module->sendAddBuddy(me, carol, text("G"), text("hi"), text("Al"), text("Ice")); };
    const auto ignore = [&] { module->sendModifyIgnoreList(me, carol, 1); };
    expectRequests({
        {add, "131/0 1=alice 302=319 300=319 7=carol 241=2 301=319 303=319 65=G 14=hi 216=Al 254=Ice 97=1"},
        {ignore, "133/0 1=alice 13=1 302=319 300=319 7=carol 241=2 301=319 303=319"},
        {[&] { module->sendRemoveBuddy(me, carol, text("G")); }, "132/0 1=alice 7=carol 241=2 65=G"},
        {[&] { module->sendMoveBuddies(me, {move}); },
         "231/0 1=alice 302=240 300=240 7=carol 241=2 224=A 264=B 301=240 303=240"},
        {[&] { module->sendRenameGroup(me, text("A"), text("B")); }, "137/0 1=alice 65=A 67=B"},
        {[&] { module->sendAcceptBuddy(me, carol); }, "214/0 1=alice 5=carol 241=2 13=1"},
        {[&] { module->sendDenyBuddy(me, carol, text("no")); }, "214/0 1=alice 5=carol 241=2 13=2 14=no"},
    });
    speakVersion(14);
    expectRequests({{add, "131/0 1=alice 7=carol 241=2 14=hi 65=G"}, {ignore, "133/0 1=alice 13=1 7=carol 241=2"}});
}

TEST_F(BuddyList, ReportsTheServersAnswers) {
    expectNotices({
        {"131/1 1=alice 7=carol 241=2 65=G 223=1 66=0", {"added alice carol@2 1 G"}},
        {"131/1 7=carol 241=2 65=G 66=3", {"notAdded alice carol@2 G 3"}},
        {"131/1 7=carol 65=G", {}},
        {"131/1 1=alice 7=carol 66=3", {}},
        {"132/1 1=alice 7=carol 65=G 66=4", {"notRemoved alice carol G 4"}},
        {"137/1 1=alice 65=Old 67=New", {"renamed alice New Old"}},
        {"137/1 1=alice 65=Old 67=New 66=5", {"notRenamed alice New Old 5"}},
        {"137/1 1=alice 67=New", {}},
        {"214/1 4=carol 5=alice 13=2 14=sorry", {"declined carol sorry"}},
        {"214/1 4=carol 5=alice 13=3", {}},
        {"214/3 4=carol 5=alice 14=hi 216=Carol", {"request alice carol hi Carol "}},
        {"231/1 302=240 300=240 7=a 224=A 264=B 66=0 301=240 303=240 1=alice 302=240 300=240 7=b 241=2 301=240 303=240",
         {"moved alice [a:A>B:0 b@2:>:-1]"}},
        {"231/1 1=alice 302=240 303=240", {}},
        {"17/1", {"ignoreListUpdated"}},
        {"241/0", {"list [] [] [] [] []"}},
        {"241/0 302=318 303=318 7=stray", {}},
        {"241/0 302=318 300=318 301=318", {}},
    });
}

TEST_F(BuddyList, ItsSetsFollowTheAnswers) {
    const struct {
        const char* packet;
        Texts calls;
        bool buddy;
        bool ignored;
    } steps[] = {
        {"214/1 4=carol 241=2 5=alice 13=1", {"accepted carol@2"}, true, false},
        {"132/1 1=alice 7=carol 241=2 65=G 66=1", {"notRemoved alice carol@2 G 1"}, true, false},
        {"132/1 1=alice 7=carol 241=2 65=G", {"removed alice carol@2 G"}, false, false},
        {"133/1 1=alice 0=carol 241=2 13=1 66=9", {"ignore alice carol@2 1 9"}, false, false},
        {"133/1 1=alice 0=carol 241=2 13=1", {"ignore alice carol@2 1 0"}, false, true},
        {"214/1 4=carol 241=2 5=alice 13=1", {}, false, true},
        {"214/3 4=carol 241=2 5=alice", {}, false, true},
        {"133/1 1=alice 0=carol 241=2 13=2", {"ignore alice carol@2 2 0"}, false, false},
        {"229/1 5=alice 51=carol 241=2 42=mail 65=G 216=C", {"joined alice carol@2 mail G C (absent)"}, true, false},
    };
    for (const auto& [packet, calls, buddy, ignored] : steps) {
        expectNotices({{packet, calls}});
        EXPECT_EQ(std::pair(alice.service->isBuddy(carol), alice.service->isIgnored(carol, true)),
                  std::pair(buddy, ignored))
            << packet;
    }
    alice.logOff();
    EXPECT_FALSE(module->isBuddy(carol));
}

TEST_F(BuddyList, ReadsAChunkedListWithGroups) {
    const auto group = [](const char* name, const std::vector<fake::Fields>& buddies) {
        return fake::Packet(0, 0, {{65, name}}).add(fake::list(319, buddies)).fields;
    };
    std::vector<fake::Fields> crowd;
    crowd.reserve(2000);
    for (int number = 0; number < 2000; ++number) crowd.push_back({{7, "user" + std::to_string(number)}});
    const fake::Fields withPlugins = fake::Packet(0, 0, {{7, "c"}}).add(fake::list(316, {{{258, "chess"}}})).fields;
    const fake::Fields work =
        group("Work", {{{7, "a"}, {317, "3"}, {241, "2"}}, {{7, "b"}, {317, "2"}, {223, "1"}}, withPlugins});

    server.send(
        "alice",
        fake::Packet(241, 0, fake::list(318, {work, group("Crowd", crowd)})).add(fake::list(320, {{{7, "x"}}})));
    settle(alice);
    EXPECT_THAT(observer->calls,
                ElementsAre(testing::AllOf(testing::StartsWith("list [Work[a@2 b c] Crowd[user0 user1 "),
                                           testing::EndsWith(" user1999]] [x] [a@2] [b] [b]"))));

    observer->lists->buddyList()->getItem(0)->users()->getIdentity(1)->setUsername(text("changed by the application"));
    EXPECT_TRUE(module->isBuddy(user("b")));
    EXPECT_TRUE(module->isBuddy(user("user1234")));
    EXPECT_FALSE(module->isBuddy(user("a")));
}

TEST_F(BuddyList, AnswersOtherThreadsAndOutlivesItsService) {
    std::atomic<bool> done = false;
    std::thread asker([&] {
        while (!done) module->isIgnored(user("carol"), false);
    });
    module->setBlockNonFriends(true);
    for (int round = 0; round < 200; ++round) {
        alice.receive("214/1 4=carol 5=alice 13=1");
        alice.receive("133/1 1=alice 0=dave 13=" + std::to_string(round % 2 + 1));
    }
    done = true;
    asker.join();

    alice.service.reset();
    EXPECT_TRUE(module->isBuddy(user("carol")));
    EXPECT_THROW(module->sendAcceptBuddy(me, carol), JXFBadWeakPtrException);
}

TEST_F(BuddyList, TheFilterJudgesEachCommandByItsSender) {
    alice.add<VKTPIgnoreFilteringModule>();
    alice.receive("241/0 302=318 300=318 302=319 300=319 7=pal 301=319 303=319 301=318 303=318 302=320 300=320 7=pest "
                  "301=320 303=320");
    // Each packet ends where its sender's name goes.
    for (const std::string packet : {"6/1 4=", "236/1 4=", "28/1 55=", "28/1 55=pal 50=", "27/1 56=", "26/1 54=",
                                     "29/1 3=", "152/1 13=0 109=", "168/1 109=", "157/1 119=", "306/1 360="}) {
        SCOPED_TRACE(packet);
        module->setBlockNonFriends(false);
        EXPECT_THAT((std::vector{passes(packet + "pest"), passes(packet + "stranger")}), ElementsAre(false, true));
        module->setBlockNonFriends(true);
        EXPECT_THAT((std::vector{passes(packet + "pal"), passes(packet + "stranger")}), ElementsAre(true, false));
    }
    module->setBlockNonFriends(false);
    for (const char* packet :
         {"6/1 4=pest 241=2", "6/1 4=", "234/1 4=pest", "152/1 109=pest", "15/1 3=pest", "214/3 4=pal"})
        EXPECT_TRUE(passes(packet)) << packet;
    for (const char* packet : {"214/3 4=stranger", "15/7 3=stranger"}) EXPECT_FALSE(passes(packet)) << packet;
}

TEST_F(BuddyList, AnIgnoredSenderReachesNoModule) {
    alice.add<VKTPIgnoreFilteringModule>();
    server.addAccount("alice", {.ignored = {"bob"}});
    alice.logOn();
    bob.logOn();
    bob.send(alice, "let me in");
    settle(bob);
    settle(alice);
    EXPECT_THAT(alice.chat->lines, testing::IsEmpty());

    alice.receive("133/1 1=alice 0=bob 13=2");
    bob.send(alice, "thanks");
    EXPECT_THAT(alice.awaitLines(1), ElementsAre("thanks"));
}

}  // namespace
