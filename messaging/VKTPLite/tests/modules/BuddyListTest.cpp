/*
 * Tests the buddy management module from both sides: the packets its send methods produce, and the
 * observer calls that the server's packets lead to. The observer writes each call as one line of
 * text, so a test compares the calls and their order at once. The same packets also change the
 * sets from which the module answers whether a user is a buddy or ignored. The ignore filter
 * judges incoming packets by these sets, so the tests that add it first feed in a list or an
 * account that fills them. Those sets carry over from packet to packet within a test, which makes
 * the order of the packets matter.
 */
#include <thread>

#include "jxf/JXFException.h"
#include "modules/ModuleTest.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
#include "vktp/modules/VKTPIgnoreFilteringModule.h"

namespace {

using testing::ElementsAre;
using User = VKTPIdentityPtr;
using Text = JXFStringPtr;

// Writes each notice as a word for the event followed by its arguments, such as "removed alice
// carol@2 G". The order of the arguments to record is therefore the order in the expected lines.
struct BuddyLog : VKTPBuddyManagementObserver, CallLog {
    // Shows the groups as name and members, then the ignored, visible-to, invisible-to and
    // unauthorized users, in that order.
    void onBuddyList(JXFSharedPtr<VKTPBuddyListData> data) override {
        lists = data;
        const auto group = [](const auto& item) { return show(item->displayName()) + showUsers(*item->users()); };
        record("list", showAll(*data->buddyList(), group), showUsers(*data->ignoreList()),
               showUsers(*data->visibleToList()), showUsers(*data->invisibleToList()), showUsers(*data->unauthList()));
    }
    void onAuthorizationAccepted(User who) override { record("accepted", who); }
    void onAuthorizationDeclined(User who, Text why) override { record("declined", who, why); }
    // The number goes unrecorded, so an expected "request" line says nothing of it.
    void onNewBuddyOf(User target, User sender, Text message, std::int64_t, Text first, Text last) override {
        record("request", target, sender, message, first, last);
    }
    // The flag stands between the buddy and the group: "added alice carol@2 1 G".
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
    // Each move reads user:source>target:error, as in "a:A>B:0". Groups the packet left out are
    // empty and a missing error is -1, which gives "b@2:>:-1".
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

    // The data of the latest list, kept so that a test can change it and see whether the module
    // notices. Null until a list has come.
    JXFSharedPtr<VKTPBuddyListData> lists;
};

class BuddyList : public ModuleTest<VKTPBuddyManagementModule, BuddyLog> {
protected:
    /// Whether the packet gets past the filters to a module.
    bool passes(const std::string& packet) {
        // The chat module stands for what lies behind the filter: if its record has grown, the
        // packet was let through.
        const std::size_t before = alice.chat->messages.size();
        alice.receive(packet);
        return alice.chat->messages.size() > before;
    }

    // The cloud id is part of who a user is: this one shows as "carol@2" and is not the carol of a
    // packet without CLOUD_ID.
    const User carol = user("carol", 2);
};

TEST_F(BuddyList, SendsItsRequests) {
    const auto move = jxfMake<VKTPMoveInfo>();
    move->setIdentity(carol);
    move->setSourceGroup(text("A"));
    move->setTargetGroup(text("B"));
    // These two have names because they are sent twice: their packets depend on the protocol
    // version.
    const auto add = [&] { module->sendAddBuddy(me, carol, text("G"), text("hi"), text("Al"), text("Ice")); };
    const auto ignore = [&] { module->sendModifyIgnoreList(me, carol, 1); };
    expectRequests({
        {add, "131/0 CURRENT_ID=alice START_OF_LIST=319 START_OF_RECORD=319 BUDDY=carol CLOUD_ID=2 END_OF_RECORD=319 "
              "END_OF_LIST=319 BUDDY_GRP_NAME=G MSG=hi FIRSTNAME=Al LASTNAME=Ice UTF8_FLAG=1"},
        {ignore, "133/0 CURRENT_ID=alice FLAG=1 START_OF_LIST=319 START_OF_RECORD=319 BUDDY=carol CLOUD_ID=2 "
                 "END_OF_RECORD=319 END_OF_LIST=319"},
        {[&] { module->sendRemoveBuddy(me, carol, text("G")); },
         "132/0 CURRENT_ID=alice BUDDY=carol CLOUD_ID=2 BUDDY_GRP_NAME=G"},
        {[&] { module->sendMoveBuddies(me, {move}); },
         "231/0 CURRENT_ID=alice START_OF_LIST=240 START_OF_RECORD=240 BUDDY=carol CLOUD_ID=2 GROUP=A TARGET_GROUP=B "
         "END_OF_RECORD=240 END_OF_LIST=240"},
        {[&] { module->sendRenameGroup(me, text("A"), text("B")); },
         "137/0 CURRENT_ID=alice BUDDY_GRP_NAME=A NEWBUDDYGRP_NAME=B"},
        {[&] { module->sendAcceptBuddy(me, carol); }, "214/0 CURRENT_ID=alice TARGET_USER=carol CLOUD_ID=2 FLAG=1"},
        {[&] { module->sendDenyBuddy(me, carol, text("no")); },
         "214/0 CURRENT_ID=alice TARGET_USER=carol CLOUD_ID=2 FLAG=2 MSG=no"},
    });
    // At version 14 the same two calls send the buddy without list and record markers, and adding
    // also leaves out the first and last name and the UTF-8 flag.
    speakVersion(14);
    expectRequests({{add, "131/0 CURRENT_ID=alice BUDDY=carol CLOUD_ID=2 MSG=hi BUDDY_GRP_NAME=G"},
                    {ignore, "133/0 CURRENT_ID=alice FLAG=1 BUDDY=carol CLOUD_ID=2"}});
}

// An empty list of calls means that the packet is dropped without a notice. Answers to adding need
// both a group and an error code, whereas a rename without an error code counts as done but needs
// the old name.
TEST_F(BuddyList, ReportsTheServersAnswers) {
    // A packet without CURRENT_ID is taken to be for alice, the user logged on. Two lists in one
    // answer are reported as a single call with both moves. A bare 241/0 is a valid empty list,
    // but a buddy outside any list, or a list that is never closed, leads to no call.
    expectNotices({
        {"131/1 CURRENT_ID=alice BUDDY=carol CLOUD_ID=2 BUDDY_GRP_NAME=G UNAUTH=1 ERROR_CODE=0",
         {"added alice carol@2 1 G"}},
        {"131/1 BUDDY=carol CLOUD_ID=2 BUDDY_GRP_NAME=G ERROR_CODE=3", {"notAdded alice carol@2 G 3"}},
        {"131/1 BUDDY=carol BUDDY_GRP_NAME=G", {}},
        {"131/1 CURRENT_ID=alice BUDDY=carol ERROR_CODE=3", {}},
        {"132/1 CURRENT_ID=alice BUDDY=carol BUDDY_GRP_NAME=G ERROR_CODE=4", {"notRemoved alice carol G 4"}},
        {"137/1 CURRENT_ID=alice BUDDY_GRP_NAME=Old NEWBUDDYGRP_NAME=New", {"renamed alice New Old"}},
        {"137/1 CURRENT_ID=alice BUDDY_GRP_NAME=Old NEWBUDDYGRP_NAME=New ERROR_CODE=5", {"notRenamed alice New Old 5"}},
        {"137/1 CURRENT_ID=alice NEWBUDDYGRP_NAME=New", {}},
        {"214/1 SENDER=carol TARGET_USER=alice FLAG=2 MSG=sorry", {"declined carol sorry"}},
        {"214/1 SENDER=carol TARGET_USER=alice FLAG=3", {}},
        {"214/3 SENDER=carol TARGET_USER=alice MSG=hi FIRSTNAME=Carol", {"request alice carol hi Carol "}},
        {"231/1 START_OF_LIST=240 START_OF_RECORD=240 BUDDY=a GROUP=A TARGET_GROUP=B ERROR_CODE=0 END_OF_RECORD=240 "
         "END_OF_LIST=240 CURRENT_ID=alice START_OF_LIST=240 START_OF_RECORD=240 BUDDY=b CLOUD_ID=2 END_OF_RECORD=240 "
         "END_OF_LIST=240",
         {"moved alice [a:A>B:0 b@2:>:-1]"}},
        {"231/1 CURRENT_ID=alice START_OF_LIST=240 END_OF_LIST=240", {}},
        {"17/1", {"ignoreListUpdated"}},
        {"241/0", {"list [] [] [] [] []"}},
        {"241/0 START_OF_LIST=318 END_OF_LIST=318 BUDDY=stray", {}},
        {"241/0 START_OF_LIST=318 START_OF_RECORD=318 END_OF_RECORD=318", {}},
    });
}

TEST_F(BuddyList, ItsSetsFollowTheAnswers) {
    // The steps share one module and build on each other, so none can be moved alone. The two
    // flags are what the module must answer once the packet has been handled.
    const struct {
        const char* packet;
        Texts calls;
        bool buddy;
        bool ignored;
    } steps[] = {
        {"214/1 SENDER=carol CLOUD_ID=2 TARGET_USER=alice FLAG=1", {"accepted carol@2"}, true, false},
        {"132/1 CURRENT_ID=alice BUDDY=carol CLOUD_ID=2 BUDDY_GRP_NAME=G ERROR_CODE=1",
         {"notRemoved alice carol@2 G 1"},
         true,
         false},
        {"132/1 CURRENT_ID=alice BUDDY=carol CLOUD_ID=2 BUDDY_GRP_NAME=G", {"removed alice carol@2 G"}, false, false},
        {"133/1 CURRENT_ID=alice USER_NAME=carol CLOUD_ID=2 FLAG=1 ERROR_CODE=9",
         {"ignore alice carol@2 1 9"},
         false,
         false},
        {"133/1 CURRENT_ID=alice USER_NAME=carol CLOUD_ID=2 FLAG=1", {"ignore alice carol@2 1 0"}, false, true},
        {"214/1 SENDER=carol CLOUD_ID=2 TARGET_USER=alice FLAG=1", {}, false, true},
        {"214/3 SENDER=carol CLOUD_ID=2 TARGET_USER=alice", {}, false, true},
        {"133/1 CURRENT_ID=alice USER_NAME=carol CLOUD_ID=2 FLAG=2", {"ignore alice carol@2 2 0"}, false, false},
        {"229/1 TARGET_USER=alice INVITEE_NAME=carol CLOUD_ID=2 FROM_EMAIL=mail BUDDY_GRP_NAME=G FIRSTNAME=C",
         {"joined alice carol@2 mail G C (absent)"},
         true,
         false},
    };
    // A removal or an ignore request that carries an error is reported but leaves the sets as they
    // were. While carol is ignored, her acceptance and her request are neither reported nor make
    // her a buddy; FLAG=2 ends the ignoring, and the joined invitation then adds her again.
    for (const auto& [packet, calls, buddy, ignored] : steps) {
        expectNotices({{packet, calls}});
        EXPECT_EQ(std::pair(alice.service->isBuddy(carol), alice.service->isIgnored(carol, true)),
                  std::pair(buddy, ignored))
            << packet;
    }
    // Logging off empties the buddy set that the last step had filled.
    alice.logOff();
    EXPECT_FALSE(module->isBuddy(carol));
}

TEST_F(BuddyList, ReadsAChunkedListWithGroups) {
    // The packet serves only to put the fields together: the group's name first, then the list of
    // its buddies. Its command and status are never used.
    const auto group = [](const char* name, const std::vector<fake::Fields>& buddies) {
        return fake::Packet(0, 0, {{VKTP_FLD_BUDDY_GRP_NAME, name}})
            .add(fake::list(VKTP_FLD_BUDDIES_RECORD_LIST, buddies))
            .fields;
    };
    // A crowd this large makes the last name, user1999, the proof that the list was read to its
    // end.
    std::vector<fake::Fields> crowd;
    crowd.reserve(2000);
    for (int number = 0; number < 2000; ++number) crowd.push_back({{VKTP_FLD_BUDDY, "user" + std::to_string(number)}});
    // Has a list of its own inside the buddy's record; the reader must get past it and still take
    // c as a plain member of the group.
    const fake::Fields withPlugins = fake::Packet(0, 0, {{VKTP_FLD_BUDDY, "c"}})
                                         .add(fake::list(VKTP_FLD_PLUGIN_INFO, {{{VKTP_FLD_APP_ID, "chess"}}}))
                                         .fields;
    // Visibility 3 puts a among the visible-to users and 2 puts b among the invisible-to; b is
    // also unauthorized and so shows up in two of the lists.
    const fake::Fields work =
        group("Work", {{{VKTP_FLD_BUDDY, "a"}, {VKTP_FLD_VISIBILITY_FLAG, "3"}, {VKTP_FLD_CLOUD_ID, "2"}},
                       {{VKTP_FLD_BUDDY, "b"}, {VKTP_FLD_VISIBILITY_FLAG, "2"}, {VKTP_FLD_UNAUTH, "1"}},
                       withPlugins});

    server.send("alice",
                fake::Packet(OES_BUDDY_LIST, 0, fake::list(VKTP_FLD_GROUPS_RECORD_LIST, {work, group("Crowd", crowd)}))
                    .add(fake::list(VKTP_FLD_IGNORED_BUDDIES_RECORD_LIST, {{{VKTP_FLD_BUDDY, "x"}}})));
    settle(alice);
    // One call for everything. Only its two ends are compared, as the whole line would have two
    // thousand names.
    EXPECT_THAT(observer->calls,
                ElementsAre(testing::AllOf(testing::StartsWith("list [Work[a@2 b c] Crowd[user0 user1 "),
                                           testing::EndsWith(" user1999]] [x] [a@2] [b] [b]"))));

    // Changes b in the data the observer was given. The module still knows b below, so its set
    // does not depend on what an application does with that data.
    observer->lists->buddyList()->getItem(0)->users()->getIdentity(1)->setUsername(text("changed by the application"));
    EXPECT_TRUE(module->isBuddy(user("b")));
    EXPECT_TRUE(module->isBuddy(user("user1234")));
    // The list had a with cloud id 2, so a user of that name without one is somebody else.
    EXPECT_FALSE(module->isBuddy(user("a")));
}

TEST_F(BuddyList, AnswersOtherThreadsAndOutlivesItsService) {
    std::atomic<bool> done = false;
    // Asks without pause while the main thread changes both sets. The flag that stops it is
    // declared first, so it outlives the thread.
    std::thread asker([&] {
        while (!done) module->isIgnored(user("carol"), false);
    });
    module->setBlockNonFriends(true);
    for (int round = 0; round < 200; ++round) {
        alice.receive("214/1 SENDER=carol TARGET_USER=alice FLAG=1");
        // Alternates FLAG=1 and FLAG=2, so dave is ignored in one round and released in the next.
        alice.receive("133/1 CURRENT_ID=alice USER_NAME=dave FLAG=" + std::to_string(round % 2 + 1));
    }
    // Has to be set before the join, which would otherwise wait forever.
    done = true;
    asker.join();

    // The module is still held here. Questions are answered from its own sets, but sending needs
    // the service, to which it has only a weak reference, and therefore throws.
    alice.service.reset();
    EXPECT_TRUE(module->isBuddy(user("carol")));
    EXPECT_THROW(module->sendAcceptBuddy(me, carol), JXFBadWeakPtrException);
}

TEST_F(BuddyList, TheFilterJudgesEachCommandByItsSender) {
    alice.add<VKTPIgnoreFilteringModule>();
    // Makes pal a buddy and pest an ignored user; stranger is in neither list.
    alice.receive(
        "241/0 START_OF_LIST=318 START_OF_RECORD=318 START_OF_LIST=319 START_OF_RECORD=319 BUDDY=pal END_OF_RECORD=319 "
        "END_OF_LIST=319 END_OF_RECORD=318 END_OF_LIST=318 START_OF_LIST=320 START_OF_RECORD=320 BUDDY=pest "
        "END_OF_RECORD=320 END_OF_LIST=320");
    // Each packet ends where its sender's name goes.
    for (const std::string packet :
         {"6/1 SENDER=", "236/1 SENDER=", "28/1 UNAVAILABLE_USER=", "28/1 UNAVAILABLE_USER=pal INVITOR_NAME=",
          "27/1 LEFT_USER=", "26/1 DECLINED_USER=", "29/1 USER_ID=", "152/1 FLAG=0 CHAT_ROOM_USER_NAME=",
          "168/1 CHAT_ROOM_USER_NAME=", "157/1 CHAT_INVITER=", "306/1 360="}) {
        // Names the packet in a failure, since the checks below are the same for each of them.
        SCOPED_TRACE(packet);
        // Without blocking only the ignored user is stopped, and a stranger gets through.
        module->setBlockNonFriends(false);
        EXPECT_THAT((std::vector{passes(packet + "pest"), passes(packet + "stranger")}), ElementsAre(false, true));
        // With blocking a sender must be a buddy, so the stranger is stopped as well.
        module->setBlockNonFriends(true);
        EXPECT_THAT((std::vector{passes(packet + "pal"), passes(packet + "stranger")}), ElementsAre(true, false));
    }
    // All of the next group pass. The ignored pest has no cloud id, so pest with id 2 is another
    // user. An empty sender is not judged, and 152/1 is judged by its user only when it has
    // FLAG=0.
    module->setBlockNonFriends(false);
    for (const char* packet : {"6/1 SENDER=pest CLOUD_ID=2", "6/1 SENDER=", "234/1 SENDER=pest",
                               "152/1 CHAT_ROOM_USER_NAME=pest", "15/1 USER_ID=pest", "214/3 SENDER=pal"})
        EXPECT_TRUE(passes(packet)) << packet;
    // These two are stopped for a stranger even with blocking off, whereas 214/3 from pal has just
    // passed.
    for (const char* packet : {"214/3 SENDER=stranger", "15/7 USER_ID=stranger"})
        EXPECT_FALSE(passes(packet)) << packet;

    // The modules read the last of a field that comes twice, and an application's may read the first: a message whose
    // senders, or the fields that choose the sender, disagree is nobody's.
    for (const char* packet :
         {"233/1 SENDER=pal APPNAME=x SENDER=pest", "6/1 SENDER=pest SENDER=pal", "6/1 SENDER= SENDER=pest",
          "6/1 SENDER=pal CLOUD_ID=0 CLOUD_ID=2", "28/1 INVITOR_NAME= UNAVAILABLE_USER=pal INVITOR_NAME=pest",
          "152/1 FLAG=1 CHAT_ROOM_USER_NAME=pest FLAG=0", "29/1 USER_ID=pal USER_ID=stranger"})
        EXPECT_FALSE(passes(packet)) << packet;
    // A repeated field does no harm if its values agree, or if it has no part in choosing the
    // sender: FLAG matters to 152/1 but not to 6/1. In 240/0 the names are not judged as senders,
    // so different ones may follow each other.
    for (const char* packet : {"6/1 SENDER=pal SENDER=pal CLOUD_ID=0 CLOUD_ID=0", "6/1 SENDER=pal FLAG=1 FLAG=2",
                               "240/0 BUDDY=pest CLOUD_ID=2 BUDDY=pal CLOUD_ID=0", "152/1 CHAT_ROOM_USER_NAME=pest"})
        EXPECT_TRUE(passes(packet)) << packet;
}

TEST_F(BuddyList, AnIgnoredSenderReachesNoModule) {
    alice.add<VKTPIgnoreFilteringModule>();
    // Here the ignored user comes from the account on the server at log-on, not from a packet fed
    // in by hand.
    server.addAccount("alice", {.ignored = {"bob"}});
    alice.logOn();
    bob.logOn();
    bob.send(alice, "let me in");
    // Bob is settled first so that his message is out, then alice so that it has had time to reach
    // her. Without both, finding no lines would prove nothing.
    settle(bob);
    settle(alice);
    EXPECT_THAT(alice.chat->lines, testing::IsEmpty());

    // Lifts the ignoring. The one line that follows shows that the earlier message was discarded
    // and not held back for later.
    alice.receive("133/1 CURRENT_ID=alice USER_NAME=bob FLAG=2");
    bob.send(alice, "thanks");
    EXPECT_THAT(alice.awaitLines(1), ElementsAre("thanks"));
}

}  // namespace

TEST_F(BuddyList, TakesBuddiesInsideTheCompletionAndAListThatComesAfterIt) {
    server.befriend("alice", "bob");
    // The first log-on used the server's usual way of speaking; the setting below is to apply to a
    // whole new log-on, so it has to come before logOn.
    alice.logOff();
    server.speak({.buddiesInBuddyInfo = true, .buddyInfoBeforeBuddyList = true});
    // Both records still hold the first session's entries, which the exact comparisons below would
    // otherwise include.
    observer->calls.clear();
    alice.session->events.clear();
    alice.logOn();
    settle(alice);
    // The buddies arrive inside the completion and again as a list after it, yet the observer
    // hears of them once.
    EXPECT_THAT(observer->calls, ElementsAre("list [Friends[bob]] [] [] [] []"));
    EXPECT_TRUE(module->isBuddy(user("bob")));
    // The late list does not disturb the login either: each stage is reported once and in order.
    EXPECT_THAT(alice.session->events, ElementsAre("connect", "helo", "prelogin", "login alice alice"));
}
