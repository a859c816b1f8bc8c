// One call-signalling service against a peer whom the test plays message by message.

#include <gmock/gmock.h>

#include <latch>

#include "quib/sys/event.h"
#include "sip_fixture/protocol_client.h"
#include "st_session/st_session.h"
#include "test_support/log_capture.h"

namespace {

using namespace sip_fixture;
using namespace std::chrono_literals;
using fake::sip_message;
using quib::sys::clock;
using reason = st_session_release_reason;
using testing::ElementsAre;

// Runs inside the service's callback, while data can still be read. What data points to depends on
// the code, so the fields are filled for the codes named here, and a report of any other code
// keeps its defaults.
void collect(int code, void* data, void* box) {
    report copy{code};
    if (code == st_session_released || code == st_session_update_failed || code == st_session_remote_update_failed) {
        copy.cause = static_cast<int>(static_cast<st_session_failure*>(data)->reason);
        copy.status = static_cast<st_session_failure*>(data)->status;
    }
    if (code == st_session_allocation_failed) copy.flag = static_cast<st_session_allocation_failure*>(data)->refused;
    if (code == st_session_custom_msg_ok) copy.context = static_cast<st_session_message_result*>(data)->context;
    static_cast<report_box*>(box)->put(copy);
}

struct Session : testing::Test {
    Session() {
        play_peer(server);
        alice.log_in(server.where());
    }
    // The body runs before the members are destroyed, so the service is gone before the box that
    // it reports to and the protocol client that it uses.
    ~Session() override { st_session_destroy(service); }

    // A session handle makes the call incoming, the default 0 makes it outgoing. The previous
    // service is destroyed first, so one test can play several calls in a row; they share the
    // reports box, and a report left in it would be taken for one of the next call.
    void start(st_protocol_session incoming = 0) {
        st_session_destroy(service);
        const tag_st_session_create_info info{
            .thread_priority = 1,
            .version_major = 1,
            .protocol_handle = alice,
            .direction = incoming ? st_session_direction::incoming : st_session_direction::outgoing,
            .remote_user = vokla::to_counted_string("peer"),
            .incoming_session = incoming,
            .callstat = alice.statistics};
        service = st_session_create(&info);
        st_session_register_cb(service, collect, &reports);
        st_session_start(service);
    }

    sip_message invite() {
        start();
        st_session_make_outgoing(service, &offer);
        return server.await("INVITE");
    }

    /// Gives the ACK.
    sip_message connect(const std::string& session_expires = "0") {
        server.send(
            invite().answer(200).with("Session-Expires", session_expires).with_body("application/sdp", peer_sdp));
        reports.await(st_session_connected);
        // The ACK identifies the dialog, and the tests build the peer's later requests from it
        // with peer_request.
        return server.await("ACK");
    }

    sip_message be_called() {
        // The counter gives call-1, call-2 and so on, so that calls within one test differ in
        // their Call-ID.
        sip_message request = peer_invite("alice", "call-" + std::to_string(++calls));
        server.send(request);
        start(alice.reports.await(st_protocol_register_incoming_session).handle);
        return request;
    }

    reason released() {
        const report last = reports.await(st_session_released);
        // The stop comes before the look into the box, so that a second report made on the way to
        // the end would be found there. The release has to be reported once, and the stop must add
        // nothing.
        EXPECT_TRUE(st_session_stop(service));
        EXPECT_FALSE(reports.try_take());
        return static_cast<reason>(last.cause);
    }

    /// Returns when the machine has finished the event that it is handling, and so has armed its timers.
    void settle() { st_session_unregister_cb(service, 0); }

    fake::sip_server server;
    protocol_client alice{"alice"};
    report_box reports;
    const st_protocol::session_params media = audio_call();
    const st_session_offer offer{media.description.to_c()};
    st_session_handle service = nullptr;
    int calls = 0;
};

TEST_F(Session, EachRejectKindGivesItsStatus) {
    // Kind 77 lies outside the run from 0 to 5 and has to give 480, the same as kind 1.
    for (const auto& [kind, status] :
         {std::pair{0, 486}, {1, 480}, {2, 415}, {3, 488}, {4, 600}, {5, 603}, {77, 480}}) {
        be_called();
        EXPECT_FALSE(st_session_make_outgoing(service, &offer));
        st_session_reject_incoming(service, static_cast<st_session_reject_kind>(kind));
        server.await(std::to_string(status) + " INVITE");
        EXPECT_EQ(reports.take().status, status);
    }
}

TEST_F(Session, ARejectionThatTheProtocolRefusesStillEndsTheCall) {
    be_called();
    settle();
    // With the protocol service stopped, the rejection cannot be sent, and the call must still end
    // with the reason local. settle() comes first so that the machine has finished presenting the
    // call by then.
    st_protocol_stop(alice);
    st_session_reject_incoming(service, st_session_reject_kind::busy);
    EXPECT_EQ(released(), reason::local);
}

TEST_F(Session, AHangUpIsACancelBeforeTheAnswerAndAByeAfterIt) {
    server.send(invite().answer(180));
    reports.await(st_session_ringing);
    st_session_local_release(service);
    // take() gives the next message received, so the CANCEL has to follow the INVITE with nothing
    // in between. In the last part the peer is the caller, and hanging up before an answer gives a
    // 486 instead.
    EXPECT_EQ(server.received.take().kind(), "CANCEL");
    EXPECT_EQ(released(), reason::local);

    connect();
    st_session_local_release(service);
    EXPECT_EQ(server.received.take().kind(), "BYE");
    EXPECT_EQ(released(), reason::local);

    be_called();
    st_session_local_release(service);
    server.await("486 INVITE");
    EXPECT_EQ(released(), reason::local);
}

TEST_F(Session, ThePeerEndsItAtEachStage) {
    server.send(invite().answer(486));
    EXPECT_EQ(released(), reason::refused);
    std::string status;
    callstat_getstat(alice.statistics, 57, status);
    EXPECT_EQ(status, "486 ");

    server.send(peer_request("BYE", connect(), 1));
    EXPECT_EQ(released(), reason::remote_bye);

    be_called();
    st_session_ring_incoming(service, &offer);
    // This BYE comes while the call is still ringing, before a final answer; state_in_presenting
    // has an edge for ev_remote_release that takes it.
    server.send(peer_request("BYE", server.await("180 INVITE"), 2));
    EXPECT_EQ(released(), reason::remote_bye);
}

TEST_F(Session, AnInviteAndItsCancelInOneWriteLeaveNoRingingCall) {
    const sip_message request = peer_invite("alice");
    // A CANCEL is matched to its INVITE by the Via, hence the copy. The 487 shows that the
    // protocol has dealt with both before the service exists, and the owner must still learn of
    // remote_cancel.
    server.send_bytes("alice", request.text() + peer_request("CANCEL", request, 1).with("Via", request["Via"]).text());
    server.await("487 INVITE");
    start(alice.reports.await(st_protocol_register_incoming_session).handle);
    EXPECT_EQ(released(), reason::remote_cancel);
}

TEST_F(Session, SilenceTimesOut) {
    invite();
    // clock::advance moves the time in one jump. A timer armed after it would count from the later
    // time and not fire, so the machine has to be settled first.
    settle();
    clock::advance(60s);
    EXPECT_EQ(released(), reason::timeout);

    // Here the 200 has gone out and the ACK stays away, so the call is ended by a BYE with the
    // reason not_acknowledged, where silence after our own INVITE gave timeout.
    be_called();
    st_session_accept_incoming(service, &offer);
    server.await("200 INVITE");
    settle();
    clock::advance(60s);
    server.await("BYE");
    EXPECT_EQ(released(), reason::not_acknowledged);
}

TEST_F(Session, AnAllocationTellsATimeoutFromARefusal) {
    start();
    // Both rounds use the same service, so a failed allocation must not end the call. 504 has to
    // give refused as false and 403 as true.
    for (const int status : {504, 403}) {
        st_session_allocate(service, &offer.custom);
        server.send(server.await("INVITE").answer(status));
        EXPECT_EQ(reports.await(st_session_allocation_failed).flag, status == 403);
    }
}

TEST_F(Session, CrossingReInvitesLeaveTheCallUsable) {
    const sip_message dialog = connect();
    st_session_local_update(service, &offer);
    const sip_message ours = server.await("INVITE");
    // Our re-INVITE is still open, so the peer's is answered 491 and not shown to the owner: the
    // next report that take() finds is the 480 to ours.
    server.send(peer_request("INVITE", dialog, 1));
    server.await("491 INVITE");
    server.send(ours.answer(480));
    EXPECT_EQ(reports.take().status, 480);

    // The peer's next re-INVITE comes in one write with the ACK of its last.
    server.send(peer_request("INVITE", dialog, 2));
    reports.await(st_session_remote_update);
    st_session_local_update(service, &offer);
    EXPECT_EQ(reports.take().cause, static_cast<int>(reason::update_pending));
    st_session_accept_remote_update(service, &offer);
    server.await("200 INVITE");
    // The ACK ends update 2 and the INVITE opens update 3 in one write. The owner has to see the
    // ok of the first before the second is presented.
    server.send_bytes("alice", peer_request("ACK", dialog, 2).text() + peer_request("INVITE", dialog, 3).text());
    EXPECT_THAT(reports.codes_until(st_session_remote_update),
                ElementsAre(st_session_remote_update_ok, st_session_remote_update));

    st_session_send_custom_msg(service, &offer.custom, 42);
    server.send(server.await("MESSAGE").answer(200));
    EXPECT_EQ(reports.take().context, 42u);
}

TEST_F(Session, AReInviteThatThePeerWithdrawsFailsAndCannotBeAcceptedAfterwards) {
    const sip_message dialog = connect();
    const sip_message update = peer_request("INVITE", dialog, 1);
    server.send(update);
    reports.await(st_session_remote_update);
    server.send(peer_request("CANCEL", dialog, 1).with("Via", update["Via"]));
    EXPECT_EQ(reports.await(st_session_remote_update_failed).cause, static_cast<int>(reason::remote_cancel));
    server.await("487 INVITE");

    st_session_accept_remote_update(service, &offer);
    st_session_local_update(service, &offer);
    // The late acceptance must send nothing, so the next message received is our own INVITE. Its
    // CSeq is "2 INVITE", which joined to the kind gives "INVITE2 INVITE".
    const sip_message next = server.received.take();
    EXPECT_EQ(next.kind() + next["CSeq"], "INVITE2 INVITE");
    EXPECT_FALSE(reports.try_take());
}

TEST_F(Session, TheRefresherKeepsRefreshingAcrossAHoldUntilItIsRefused) {
    connect("1800;refresher=uac");
    st_session_local_update(service, &offer);
    const sip_message hold = server.await("INVITE");
    // Half of the 1800 seconds, when the refresher's UPDATE is due, here while the re-INVITE for
    // the hold is unanswered. The second advance of 900 makes the next one due, and the 481 to it
    // ends the call.
    clock::advance(900s);
    server.send(server.await("UPDATE").answer(200));
    server.send(hold.answer(200));
    reports.await(st_session_update_ok);

    clock::advance(900s);
    server.send(server.await("UPDATE").answer(481));
    EXPECT_EQ(released(), reason::session_timer);
}

TEST_F(Session, TheOtherSideWaitsForTheWholeInterval) {
    const test_support::log_capture log;
    const sip_message dialog = connect("1800;refresher=uas");
    clock::advance(1000s);
    server.send(peer_request("UPDATE", dialog, 1));
    // The refresh has to be handled before the clock moves on. The newline keeps longer names,
    // such as ev_session_timer_ok, from matching.
    ASSERT_TRUE(log.await("state_connected_base: ev_session_timer\n"));
    // 1000 + 800 = 1800, the first expiry. A refresh came within the interval, so the timer is
    // started a second time and the call goes on; the next 1800 seconds bring none, and the expiry
    // at 3600 ends it.
    clock::advance(800s);
    ASSERT_TRUE(log.await("start_session_timer expire=[1800]", 2));
    settle();
    EXPECT_FALSE(reports.try_take());

    clock::advance(1800s);
    EXPECT_EQ(released(), reason::session_timer);
}

// RFC 4028 section 10: a refresher may refresh with a re-INVITE as well as with an UPDATE.
TEST_F(Session, AReInviteOfTheRefresherRefreshesTheSession) {
    const test_support::log_capture log;
    const sip_message dialog = connect("1800;refresher=uas");
    clock::advance(1000s);
    server.send(peer_request("INVITE", dialog, 1).with_body("application/sdp", peer_sdp));
    reports.await(st_session_remote_update);
    st_session_accept_remote_update(service, &offer);
    server.await("200 INVITE");
    server.send(peer_request("ACK", dialog, 1));
    reports.await(st_session_remote_update_ok);
    // The expiry at 1000 + 800 = 1800 again: the second start in the log shows that the accepted
    // re-INVITE counted as a refresh.
    clock::advance(800s);
    ASSERT_TRUE(log.await("start_session_timer expire=[1800]", 2));
    settle();
    EXPECT_FALSE(reports.try_take());
}

TEST_F(Session, AStopReturnsInEveryStateAndLeavesNoCallerWaiting) {
    const std::function<void()> steps[] = {
        [&] { start(); },
        [&] { invite(); },
        [&] { connect(); },
        [&] { connect(), st_session_local_update(service, &offer); },
        [&] { server.send(peer_request("INVITE", connect(), 1)); },
        [&] { connect(), st_session_local_release(service); },
        [&] { be_called(), st_session_accept_incoming(service, &offer); },
    };
    // 500 = 7 * 71 + 3, so each of the seven steps comes up at least 71 times. Several return
    // without waiting for the machine, so the stop can meet it at different moments.
    for (std::size_t round = 0; round < 500; ++round) {
        steps[round % std::size(steps)]();
        ASSERT_TRUE(st_session_stop(service));
        // Meets a machine that has already been stopped, and must return true all the same.
        ASSERT_TRUE(st_session_stop(service));
        reports.drain();

        const sip_message request = be_called();
        ASSERT_TRUE(st_session_stop(service));
        // The Call-ID is compared as well, because a 486 alone does not tell this round's call
        // from an earlier one.
        server.received.take_until(
            [&](const sip_message& each) { return each.status() == 486 && each["Call-ID"] == request["Call-ID"]; });
    }
}

// The peer never acknowledges our acceptance of its re-INVITE: once the update has failed for that, the call is free
// for the next, ours as well as the peer's.
TEST_F(Session, AnUpdateOfOursGoesOutOnceThePeersAckHasTimedOut) {
    const sip_message dialog = connect();
    server.send(peer_request("INVITE", dialog, 1));
    reports.await(st_session_remote_update);
    st_session_accept_remote_update(service, &offer);
    server.await("200 INVITE");
    settle();
    clock::advance(21s);
    // A missing ACK for a re-INVITE fails the update with timeout and leaves the call up, whereas
    // a missing ACK for the first INVITE releases it with not_acknowledged.
    EXPECT_EQ(reports.await(st_session_remote_update_failed).cause, static_cast<int>(reason::timeout));

    st_session_local_update(service, &offer);
    const sip_message next = server.received.take();
    EXPECT_EQ(next.kind() + next["CSeq"], "INVITE2 INVITE");
    EXPECT_FALSE(reports.try_take());
}

// Holds the machine's thread in the owner's callback of a message from the peer until it is let go; then, if asked,
// lets the thread's timers that are due fire before the callback returns, after what is queued already.
struct hold_at_message {
    bool fire_timers = false;
    std::latch entered{1};
    std::latch released{1};

    static void on(int code, void*, void* self) {
        if (code != st_session_custom_msg) return;
        auto& hold = *static_cast<hold_at_message*>(self);
        // A std::latch may not be counted below zero, so one hold serves a single message.
        hold.entered.count_down();
        hold.released.wait();
        if (hold.fire_timers) quib::sys::event().wait(0ms);
    }
};

/// Has the peer's re-INVITE accepted, then holds the machine at a message of the peer's as the wait for its ACK ends.
sip_message accept_then_hold_as_the_wait_ends(Session& test, hold_at_message& hold) {
    sip_message dialog = test.connect();
    test.server.send(peer_request("INVITE", dialog, 1));
    test.reports.await(st_session_remote_update);
    st_session_accept_remote_update(test.service, &test.offer);
    test.server.await("200 INVITE");

    // Registered beside collect and not in its place: the tests still find st_session_custom_msg
    // among the reports.
    st_session_register_cb(test.service, hold_at_message::on, &hold);
    test.server.send(peer_request("MESSAGE", dialog, 2));
    hold.entered.wait();
    // The machine's thread is held in the callback, so the limit passes without its timer having
    // had a turn.
    clock::advance(st_protocol_update_ack_limit);
    return dialog;
}

// The wait for the ACK may end while the machine is busy, before its own timer has had its turn: the peer's next
// re-INVITE, which the call takes then, is the next update all the same, and the one that it follows has failed. The
// timer of the one that failed, should it fire just after, does not fail the next.
TEST_F(Session, APeersReInviteThatComesAsTheWaitForTheLastOnesAckEndsIsPresented) {
    for (const bool timer_fires_after_it : {false, true}) {
        SCOPED_TRACE(timer_fires_after_it);
        hold_at_message hold{.fire_timers = timer_fires_after_it};
        const sip_message dialog = accept_then_hold_as_the_wait_ends(*this, hold);
        server.send(peer_request("INVITE", dialog, 3).with_body("application/sdp", peer_sdp));
        // The 100 shows that the protocol has taken the INVITE before the thread is let go, so
        // that the update can be queued ahead of an expiry that fires on release.
        server.await("100 INVITE");
        hold.released.count_down();

        EXPECT_THAT(reports.codes_until(st_session_remote_update),
                    ElementsAre(st_session_custom_msg, st_session_remote_update_failed, st_session_remote_update));
        settle();
        st_session_accept_remote_update(service, &offer);
        // Sequence number 3 shows that the acceptance answers the new re-INVITE and not number 1,
        // which has failed.
        EXPECT_EQ(server.await("200 INVITE").cseq(), 3);
        server.send(peer_request("ACK", dialog, 3));
        EXPECT_EQ(reports.take().code, st_session_remote_update_ok);
    }
}

// An acceptance repeated as the wait for the ACK ends starts the wait again, here as in the protocol service: the
// expiry that the first wait's timer posted just before does not fail the update, which the peer acknowledges then.
TEST_F(Session, AnAcceptanceRepeatedAsTheWaitForTheAckEndsWaitsAgain) {
    hold_at_message hold{.fire_timers = true};
    const sip_message dialog = accept_then_hold_as_the_wait_ends(*this, hold);
    // Queued while the thread is held, so it stands ahead of the expiry that the timer posts on
    // release. The acceptance begins a new wait, and the old expiry, handled after it, must not
    // end that one.
    st_session_accept_remote_update(service, &offer);
    hold.released.count_down();
    EXPECT_EQ(server.await("200 INVITE").cseq(), 1);
    server.send(peer_request("ACK", dialog, 1));
    EXPECT_THAT(reports.codes_until(st_session_remote_update_ok),
                ElementsAre(st_session_custom_msg, st_session_remote_update_ok));
}

}  // namespace
