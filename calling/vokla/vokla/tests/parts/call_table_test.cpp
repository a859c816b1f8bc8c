// The rule that only one call is active, with calls that do nothing but collect what they are asked.
#include "calls/call_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/generic_event.h"
#include "quib/smx/state.h"
#include "vokla_handles/create_info.h"

using namespace vokla;

namespace {

// Stands in for a call's real service: a machine with a single state that carries out nothing and
// writes down the name of each request, for a test to compare.
class scripted_service final : public session_service {
    struct host_type : quib::sf::light_system {
        using system_base::system_base;
        std::string requests;
    };

    struct collecting : quib::smx::state {
        using handles = quib::smx::list<quib::smx::any_event>;

        explicit collecting(host_type& host) : state(fsm::event::log, "collecting", host) {}
        void on_event(host_type& host, const quib::smx::event& request, int id) {
            // A stop request has to mark the host as finished, as no other state is there to do
            // so; its name is then collected like the rest.
            if (id == fsm::event::api::stop::id) host.finished().set();
            // The start is no request of the table's, so it is left out and a call that was asked
            // nothing reads as an empty text.
            if (id != fsm::event::api::start::id) host.requests += request.name();
        }
    };

public:
    explicit scripted_service(std::shared_ptr<session_create_info> info) : session_service(std::move(info)) {}

    quib::sf::isystem& host() override { return host_; }
    std::optional<std::int32_t> media_failure_code() const override { return {}; }
    // The queued requests are handled here, on the test's thread, before the text is read. Reading
    // also empties it, so each call gives only what came since the last one. Names are joined
    // without a separator: two holds would read `api::holdapi::hold`.
    std::string take_requests() {
        pump_messages();
        return std::exchange(host_.requests, {});
    }

private:
    // Declared before the machine, which is built on it and has to be destroyed first.
    host_type host_{get_queue(), fsm::event::log};
    quib::smx::state_machine_th machine_{*this, host_, quib::smx::initial<collecting>()};
};

// Shares the service with its session, so a test can still ask what was requested after the table
// has let the session go.
struct scripted_call {
    call_handle handle;
    std::shared_ptr<scripted_service> service;

    std::string asked() const { return service->take_requests(); }
};

class Arbitration : public testing::Test {
protected:
    // Puts a call into the table in the given state. The service is attached before the table
    // learns of the session, and the state is reported last, through the same `update` that the
    // tests use for later changes.
    template <class Session = outgoing_session>
    scripted_call add(vokla_call_state state) {
        const auto info = std::make_shared<conf::service_create_info>();
        // Without a thread of its own the service handles requests only when `take_requests` pumps
        // them, which keeps the order of events in the tests fixed.
        info->thread_priority = vokla_thread_none;
        const auto session = std::make_shared<Session>();
        scripted_call call{session->handle(), std::make_shared<scripted_service>(info)};
        session->attach(queue, call.service);
        table.add(session);
        report(call, state);
        return call;
    }

    /// Hands the table a notification of the call's.
    template <class Report>
    void tell(const scripted_call& call, Report report) {
        // The report was taken by value, so a test can pass a temporary that names no call yet.
        report.call = call.handle;
        table.update(report);
    }

    void report(const scripted_call& call, vokla_call_state state) {
        fsm::event::notify_session_state changed{.state = state};
        changed.call = call.handle;
        table.update(changed);
    }

    // A refusal is an information report, not a state: by itself it says nothing of the call being
    // held or connected.
    void refuse_hold(const scripted_call& call) {
        fsm::event::notify_session_info refused{.code = vokla_info_hold_refused};
        refused.call = call.handle;
        table.update(refused);
    }

    // The table refers to the queue and the application, so both are declared above it and outlive
    // it.
    quib::sf::event_queue queue;
    application app;
    call_table table{queue, app, nullptr};
};

// Each state calls for its own way of giving way: the connected call is asked to hold, the one
// that is dialling to hang up, the ringing one gets a ringer command and the held one nothing.
// Only the first two are waited for, so the acknowledgement leaves once one is held and the other
// disconnected.
TEST_F(Arbitration, TheAcknowledgementWaitsUntilEveryOtherCallHasGivenWay) {
    const auto talking = add(vokla_state_connected), dialling = add(vokla_state_ringback);
    const auto ringing = add(vokla_state_alerting), held = add(vokla_state_held),
               answered = add(vokla_state_media_updated);

    table.connect_ack(answered.handle, true);
    EXPECT_EQ(talking.asked(), "api::hold");
    EXPECT_EQ(dialling.asked(), "api::hangup");
    EXPECT_EQ(ringing.asked(), "api::ringer_cmd");
    EXPECT_EQ(held.asked(), "");

    report(talking, vokla_state_held);
    // One of the two awaited calls has given way, so nothing may move yet, and no call may be
    // asked a second time.
    EXPECT_EQ(answered.asked() + dialling.asked() + ringing.asked(), "");
    report(dialling, vokla_state_disconnected);
    EXPECT_EQ(answered.asked(), "api::connect_ack");
}

// The conference never reports anything after it is added, so the acknowledgement could not go out
// if the table waited for it. The other call refuses its hold and then reports that it is
// connected, which must not bring on a new hold.
TEST_F(Arbitration, ARefusedHoldIsNotRepeatedAndAConferenceIsNotWaitedFor) {
    add<conference_session>(vokla_state_connected);
    const auto stubborn = add(vokla_state_connected), answered = add(vokla_state_media_updated);

    table.connect_ack(answered.handle, true);
    refuse_hold(stubborn);
    report(stubborn, vokla_state_connected);
    // Read only now, so that a repeated hold would show up as a second name in the text.
    EXPECT_EQ(stubborn.asked(), "api::hold");
    EXPECT_EQ(answered.asked(), "api::connect_ack");
}

// Runs the same arbitration for the three outcomes that release the waiting call: held, refused
// and ended. Reports that may arrive before the outcome must not release it.
TEST_F(Arbitration, OnlyTheHoldsOwnOutcomeLetsTheWaitingCallGoOn) {
    struct row {
        const char* outcome;
        std::function<void(const scripted_call&)> report;
    };
    const auto state = [this](vokla_call_state reached) {
        // The state is captured by value, because the inner function is called long after
        // `reached` has gone out of scope.
        return [this, reached](const scripted_call& call) { report(call, reached); };
    };
    const row answers[] = {{"held", state(vokla_state_held)},
                           {"refused", [this](const scripted_call& call) { refuse_hold(call); }},
                           {"ended", state(vokla_state_disconnected)}};
    for (const row& answer : answers) {
        SCOPED_TRACE(answer.outcome);
        const auto talking = add(vokla_state_connected), answered = add(vokla_state_media_updated);
        table.connect_ack(answered.handle, true);
        EXPECT_EQ(talking.asked(), "api::hold");

        // The peer's offer, and whatever a hold that is under way reports, come before the hold's outcome.
        for (const vokla_call_state meanwhile : {vokla_state_remote_update, vokla_state_connected}) {
            // A connected report looks like the end of a hold that failed, yet here the hold is
            // still open, so the answered call has to go on waiting and the other is not asked
            // again.
            report(talking, meanwhile);
            EXPECT_EQ(answered.asked() + talking.asked(), "") << meanwhile;
        }
        answer.report(talking);
        EXPECT_EQ(answered.asked(), "api::connect_ack");
        EXPECT_EQ(talking.asked(), "");
        // Both calls end here, so that the next row's two calls are the only live ones in the
        // table.
        report(talking, vokla_state_stopped);
        report(answered, vokla_state_stopped);
    }
}

// Only one acknowledgement can wait at a time. A second one is turned into a hangup of its own
// call, and that call's end must not disturb the first, which still goes out once the hold
// succeeds.
TEST_F(Arbitration, ASecondAcknowledgementIsIgnoredWhileOneWaits) {
    const auto talking = add(vokla_state_connected), first = add(vokla_state_media_updated);
    table.connect_ack(first.handle, true);
    const auto second = add(vokla_state_media_updated);
    table.connect_ack(second.handle, true);
    EXPECT_EQ(second.asked(), "api::hangup");

    report(second, vokla_state_disconnected);
    report(talking, vokla_state_held);
    EXPECT_EQ(first.asked(), "api::connect_ack");
}

using CallReports = Arbitration;

// The expected rows fix the codes that the application sees as plain numbers, 47, 54 and 49, along
// with the order of the two values: a frame size built from 288 and 352 arrives as 288, 352. A
// report without data gives two zeros.
TEST_F(CallReports, TheIncomingPicturesReportsGiveTheApplicationTheirTwoNumbers) {
    std::vector<std::tuple<int, int, int>> seen;
    app.add(
        [](vokla_call*, std::int32_t code, void* payload, void* box) {
            // The function captures nothing, and reaches the test's list only through the pointer
            // that was registered with it.
            const auto& info = *static_cast<const vokla_session_info*>(payload);
            if (code == vokla_ev_session_info)
                static_cast<decltype(seen)*>(box)->emplace_back(info.code, info.a, info.b);
        },
        &seen);
    const auto talking = add(vokla_state_connected);
    const auto inform = [&](vokla_info_code code, std::shared_ptr<const call_info_data_base> data) {
        fsm::event::notify_session_info report{.code = code, .data = std::move(data)};
        report.call = talking.handle;
        table.update(report);
    };
    inform(vokla_info_incoming_frame_rate, std::make_shared<incoming_frame_rate_data>(15, 300));
    inform(vokla_info_incoming_frame_size, std::make_shared<incoming_frame_size>(288, 352));
    inform(vokla_info_audio_started, nullptr);
    EXPECT_EQ(seen, (decltype(seen){{47, 15, 300}, {54, 288, 352}, {49, 0, 0}}));
}

// What the application hears of a call's sound files through the reports of a change of the media and of the peer's
// hold: each connection again says that they may play, except one that the peer still holds.
TEST_F(CallReports, TheSoundFilesAreUsableOnceTheCallIsConnectedAgainAndThePeerDoesNotHoldIt) {
    std::string heard;
    app.add(
        [](vokla_call*, std::int32_t code, void* payload, void* box) {
            if (code == vokla_ev_sound_track_status)
                *static_cast<std::string*>(box) += *static_cast<const bool*>(payload) ? "T" : "F";
        },
        &heard);
    const auto talking = add(vokla_state_connected);
    const auto track = [&](bool usable) {
        fsm::event::notify_sound_track_status report{.status = usable};
        report.call = talking.handle;
        table.update(report);
    };
    const auto inform = [&](vokla_info_code code) {
        fsm::event::notify_session_info report{.code = code};
        report.call = talking.handle;
        table.update(report);
    };
    track(false);  // a change of the media ended the track that played
    report(talking, vokla_state_media_updated);
    report(talking, vokla_state_connected);
    // The first T comes from the connection that `add` reported, the F from the track's end and
    // the second T from the new connection. The media update in between adds nothing.
    EXPECT_EQ(std::exchange(heard, {}), "TFT");

    track(false);  // the peer holds the call
    inform(vokla_info_remote_hold);
    report(talking, vokla_state_connected);  // a change of ours that the hold refused
    // While the peer holds the call, the connected report adds no T.
    EXPECT_EQ(std::exchange(heard, {}), "F");
    inform(vokla_info_remote_resume);
    track(true);
    report(talking, vokla_state_held);
    report(talking, vokla_state_connected);
    // After the resume the files become usable once, our own hold makes them unusable, and the
    // connection that follows makes them usable again.
    EXPECT_EQ(heard, "TFT");
}

// A hold that ends a playing track, and a peer that holds twice or resumes what it did not hold, each report the sound
// files' state again: the application hears of each change once.
TEST_F(CallReports, TheSoundFilesAreReportedOnlyWhenTheyChange) {
    std::string heard;
    app.add(
        [](vokla_call*, std::int32_t code, void* payload, void* box) {
            // The payload is read only once the code is known to be a sound status, since other
            // events carry other types.
            const auto usable = [&] { return *static_cast<const bool*>(payload); };
            if (code == vokla_ev_sound_track_status) *static_cast<std::string*>(box) += usable() ? "T" : "t";
            if (code == vokla_ev_sound_board_status) *static_cast<std::string*>(box) += usable() ? "B" : "b";
        },
        &heard);
    const auto talking = add(vokla_state_connected);
    const auto files = [&](bool usable) {
        tell(talking, fsm::event::notify_sound_board_status{.status = usable});
        tell(talking, fsm::event::notify_sound_track_status{.status = usable});
    };
    // On connection the track is reported before the board; an upper-case letter means usable and
    // a lower-case one unusable.
    EXPECT_EQ(std::exchange(heard, {}), "TB");
    tell(talking, fsm::event::notify_sound_track_status{.status = false});  // the peer's hold ends the playing track
    files(false);                                                           // then the hold itself
    files(false);                                                           // and the peer's second hold
    report(talking, vokla_state_held);
    // The small t comes from the ended track and the small b from the hold's board report. The
    // remaining reports, and the call's own held state, repeat what is already known.
    EXPECT_EQ(std::exchange(heard, {}), "tb");
    files(true);  // the peer resumes
    files(true);  // and resumes again
    report(talking, vokla_state_connected);
    // `files` reports the board first, hence B before T. The second resume and the connected state
    // bring nothing new.
    EXPECT_EQ(heard, "BT");
}

// Without the exclusive flag the acknowledgement goes out at once, and the connected call is not
// put on hold.
TEST_F(Arbitration, AnAcknowledgementThatIsNotExclusiveDisturbsNobody) {
    const auto talking = add(vokla_state_connected), answered = add(vokla_state_media_updated);
    table.connect_ack(answered.handle, false);
    EXPECT_EQ(answered.asked(), "api::connect_ack");
    EXPECT_EQ(talking.asked(), "");
}

TEST(PolledEvents, OwnAllThatTheyPointTo) {
    std::unique_ptr<generic_event> update, end;
    {
        // Everything that the events were built from is freed at the end of this block, so an
        // event that kept a pointer instead of a copy would show up below. A short text could sit
        // inside the string object itself; this one needs memory of its own.
        const auto text = std::make_unique<std::string>("a text that is too long to live inside its string");
        const auto audio = std::make_unique<vokla_media_info>(vokla_media_info{.direction = vokla_direction_send_only});
        audio->capture_devices = {1, {{.kind = vokla_device_named, .name = to_counted_string(*text)}}};
        const vokla_named_media_list media{{audio.get(), nullptr, 1, {{.name = to_counted_string(*text)}}},
                                           to_counted_string(*text)};
        // The text is reached by three paths, the custom data, a custom medium's name and a
        // device's name behind the audio pointer, so that nested pointers are checked as well as
        // direct ones.
        const vokla_session_state updated{vokla_state_remote_update, &media};
        update = std::make_unique<generic_event>(nullptr, vokla_ev_session_state, &updated);

        const vokla_call_end_info how{vokla_end_busy, to_counted_string(*text)};
        const vokla_session_state ended{vokla_state_disconnected, nullptr, &how};
        end = std::make_unique<generic_event>(nullptr, vokla_ev_session_state, &ended);
    }

    vokla_event polled{};
    end->to_public(polled);
    // Copied into a string, because the next `to_public` fills the same `polled` again.
    const std::string text = to_string(polled.payload.state.end->text);
    EXPECT_EQ(text, "a text that is too long to live inside its string");
    update->to_public(polled);
    const vokla_named_media_list& media = *polled.payload.state.media;
    EXPECT_EQ(to_string(media.custom_data), text);
    EXPECT_EQ(to_string(media.media.custom[0].name), text);
    EXPECT_EQ(to_string(media.media.audio->capture_devices.devices[0].name), text);
}

}  // namespace
