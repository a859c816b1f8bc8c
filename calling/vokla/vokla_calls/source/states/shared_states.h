// The states from the answer to the end, which incoming and outgoing calls have in common.
//
// A change of ours runs connected, wait_update_allocation, updating, connect_ack, connected. One of the peer's runs
// connected, presenting_remote_update, wait_remote_update_allocation, accepting_remote_update, connect_ack, connected.
#pragma once

#include "quib/sf/event_timer.h"
#include "states/shared_handlers.h"

namespace vokla::ss {

// The states are declared ahead because the transition lists name one another in a circle:
// ending_edges already needs final, hangup and play_disconnect, and connect_ack and connected lead
// to each other by way of the update states.
class connect_ack;
class connected;
class wait_update_allocation;
class updating;
class presenting_remote_update;
class wait_remote_update_allocation;
class accepting_remote_update;
class hangup;
class play_disconnect;
class final;

// clang-format off

/// The ways out of every state in which the peer knows of the call.
using ending_edges = list<to<final,           api::stop>,
                          to<hangup,          api::hangup>,
                          to<play_disconnect, sts::released>>;

/// Media have been agreed. It waits for the application's consent to start them, unless a hold or a resume needs none.
class connect_ack : public connected_states_shared {
public:
    using transitions = list<ending_edges, to<connected, api::connect_ack, go_next>>;

    // Each constructor takes the event that caused the entry, so an edge that leads here needs a
    // constructor for its event. The last two close a change of the media, ours with
    // sts::update_ok and the peer's with sts::remote_update_ok.
    connect_ack(session_system& host, const sts::connected& answer);
    connect_ack(session_system& host, const sts::accept_ack& cause);
    connect_ack(session_system& host, const sts::update_ok& answer);
    connect_ack(session_system& host, const sts::remote_update_ok& cause);
};

/// The call is up, or held. Leaving the state ends the sound files that play into it.
class connected : public connected_states_shared {
public:
    using transitions = list<ending_edges,
                             to<wait_update_allocation,   api::update_media>,
                             to<presenting_remote_update, sts::remote_update>>;
    using handles = list<connected_states_shared::handles, vad_timeout, api::set_media, api::send_sound_board,
                         api::stop_sound_track, api::set_sound_track_vol>;

    // The first two constructors follow connect_ack, with and without the application's consent.
    // The others bring the call back from a change that was not carried through, or that needed no
    // offer.
    connected(session_system& host, const api::connect_ack& cause);
    connected(session_system& host, const go_next& cause);
    connected(session_system& host, const internal_media_update& cause);
    connected(session_system& host, const api::reject_update& cause);
    connected(session_system& host, const sts::remote_update_fail& cause);
    connected(session_system& host, const sts::update_failed& cause);
    connected(session_system& host, const sts::allocation_failed& cause);
    // An offer of the peer's that arrives while wait_update_allocation still waits ends our
    // change. The event comes along into this state, because the offer still has to be answered.
    connected(session_system& host, const sts::remote_update& crossing);
    ~connected() override;

    using connected_states_shared::on_event;
    // Neither a hold nor a resume is an edge of this state. The request is turned into an
    // api::update_media on the queue, and that event starts the change. The using-declaration
    // above is needed because the overloads declared here would otherwise hide those of the base.
    void on_event(session_system& host, const api::hold& request);
    void on_event(session_system& host, const api::resume& request);
    void on_event(session_system& host, const api::send_sound_board& request);
    void on_event(session_system& host, const api::start_sound_track& request);
    void on_event(session_system& host, const api::stop_sound_track& request);
    void on_event(session_system& host, const api::set_sound_track_vol& request);
    void on_event(session_system& host, const rmnet::connection_status& report);
    void on_event(session_system& host, const rmch::audio_signal_level& report);
    // An expiry may already be in the queue when the timer is cancelled, so it can arrive after a
    // voice was heard and must then report nothing.
    void on_event(session_system& host, const vad_timeout& expiry);
    // Local and remote reports feed the same audio_quality, and so share one bad_audio_ flag.
    void on_event(session_system&, const rmch::audio_rtcp_local& report) { audio_quality(report.report.quality); }
    void on_event(session_system&, const rmch::audio_rtcp_remote& report) { audio_quality(report.report.quality); }

private:
    // The arguments are in the reverse order of the public constructors, so a call with a host and
    // an event cannot pick this one.
    connected(const any_cause& cause, session_system& host);

    void log(const any_cause& handled) const;
    void report_failed_update();
    void audio_quality(std::int32_t quality);

    // A destructor gets no arguments, so what has to happen on leaving needs the host kept here.
    // The host must outlive the state.
    session_system& host_;
    // Empty while no check for a voice is running.
    std::optional<quib::sf::event_timer<vad_timeout>> vad_timer_;
    // Remembers which quality was told last, so that a run of equal reports is told once:
    // qualities 1, 1, 0 give one bad and one good report.
    bool bad_audio_ = false;
};

/// While our own update runs, the media that it offers must not change.
class local_update_states_shared : public connected_states_shared {
public:
    using handles = list<connected_states_shared::handles, api::set_media>;

    using connected_states_shared::on_event;
    // Overrides the choice of the base's handler for both states of our update. The states of a
    // peer's change list api::set_media as well, but declare no handler of their own, so the
    // base's runs there.
    void on_event(session_system& host, const api::set_media& ignored);

protected:
    using connected_states_shared::connected_states_shared;
};

// An update that needs tokens goes on with sts::allocation_info and one that needs none with
// go_next. A change that needs no offer at all returns to connected with internal_media_update.
class wait_update_allocation : public local_update_states_shared {
public:
    using transitions = list<ending_edges,
                             to<updating,  sts::allocation_info, go_next>,
                             to<connected, sts::allocation_failed, sts::update_failed, sts::remote_update,
                                           internal_media_update>>;

    wait_update_allocation(session_system& host, const api::update_media& request);
};

// Our offer is out by now. An offer of the peer's has no edge here, unlike in
// wait_update_allocation: it is rejected and the state stays until our own update is answered.
class updating : public local_update_states_shared, private gathering_shared {
public:
    using transitions = list<ending_edges,
                             to<connect_ack, sts::update_ok>,
                             to<connected,   sts::update_failed>>;
    using handles = list<local_update_states_shared::handles, rmnet::connection_info>;

    updating(session_system& host, const sts::allocation_info& allocation);
    updating(session_system& host, const go_next& cause);

    using local_update_states_shared::on_event;
    void on_event(session_system& host, const rmnet::connection_info& report);
};

/// Only an offer that changes the media is put to the application.
class presenting_remote_update : public connected_states_shared {
public:
    using transitions = list<ending_edges,
                             to<wait_remote_update_allocation, api::accept_update>,
                             to<connected,                     api::reject_update, sts::update_failed,
                                                               sts::remote_update_fail>>;
    using handles = list<connected_states_shared::handles, api::set_media>;

    // The one way forward is api::accept_update, so an offer that is taken without asking the
    // application passes through that event too.
    presenting_remote_update(session_system& host, const sts::remote_update& offer);
};

// Accepting may need tokens for an added stream. If they are refused, the peer must still get its
// answer, a rejection, on the way back to connected.
class wait_remote_update_allocation : public connected_states_shared {
public:
    using transitions = list<ending_edges,
                             to<accepting_remote_update, sts::allocation_info, go_next>,
                             to<connected,               sts::allocation_failed, sts::update_failed,
                                                         sts::remote_update_fail>>;
    using handles = list<connected_states_shared::handles, api::set_media>;

    wait_remote_update_allocation(session_system& host, const api::accept_update& accepted);
};

// Our answer is given, but the media change is not settled until sts::remote_update_ok. A failure
// here leads back to connected, not to the end of the call.
class accepting_remote_update : public connected_states_shared, private gathering_shared {
public:
    using transitions = list<ending_edges,
                             to<connect_ack, sts::remote_update_ok>,
                             to<connected,   sts::remote_update_fail, sts::update_failed>>;
    using handles = list<connected_states_shared::handles, api::set_media, rmnet::connection_info>;

    accepting_remote_update(session_system& host, const sts::allocation_info& allocation);
    accepting_remote_update(session_system& host, const go_next& cause);

    using connected_states_shared::on_event;
    void on_event(session_system& host, const rmnet::connection_info& report);
};

/// Waits for the signalling to end the call.
class hangup : public base_shared {
public:
    using transitions = list<to<final,           api::stop>,
                             to<play_disconnect, sts::released>>;
    using handles = list<base_shared::handles, rmch::incoming_frame_rate, any_event>;

    hangup(session_system& host, const api::hangup& request);

    using base_shared::on_event;
    // Takes what no closer overload takes. The event's type is lost in any_cause, hence the
    // separate id.
    void on_event(session_system& host, const any_cause& other, int id);
};

/// Reports the end and plays the tone for it; leaving the state cuts the tone off.
class play_disconnect : public base_shared {
public:
    using transitions = to<final, play_disconnect_done, api::stop>;
    using handles = list<base_shared::handles, any_event>;

    // Of the edges above, those that lead here carry sts::released. The other constructors end
    // calls that did not get as far as an answer, such as one whose login never came.
    play_disconnect(session_system& host, const sts::released& cause);
    play_disconnect(session_system& host, const api::hangup& cause);
    play_disconnect(session_system& host, const verify_login_timeout& cause);
    play_disconnect(session_system& host, const sts::allocation_failed& cause);
    play_disconnect(session_system& host, const allocation_timeout& cause);
    ~play_disconnect() override;

    using base_shared::on_event;
    void on_event(session_system& host, const any_cause& other, int id);

private:
    play_disconnect(const any_cause& cause, session_system& host);

    // Kept for the destructor, as in connected.
    session_system& host_;
};

// Has no transitions, yet stays in use after the end: statistics can still be read, and a text is
// still answered with its failure.
class final : public base_shared {
public:
    using handles = list<api::stop, api::keep_snapshot, api::get_call_stats, api::send_text_message, any_event>;

    // Accepts any event as the cause, so an edge to this state needs no constructor of its own.
    // The two below are closer matches for their events and are chosen before it.
    final(session_system& host, const any_cause& cause);
    /// These two end an incoming call that was never accepted, and so has had no report of its end.
    final(session_system& host, const sts::released& cause);
    // The owner gets the disconnected state with the login as its cause, and then the stopped
    // state.
    final(session_system& host, const streg::login_failed& cause);

    using base_shared::on_event;
    void on_event(session_system& host, const api::stop& request);
    void on_event(session_system& host, const any_cause& other, int id);
};

// clang-format on

}  // namespace vokla::ss
