#pragma once

#include <map>
#include <memory>

#include "host/application.h"
#include "vokla_handles/session.h"

namespace vokla {

/// The live calls, and the rule that spans them: only one is active at a time. It passes requests to the calls and
/// their notifications to the application, on the thread that runs the system machine.
class call_table {
public:
    /// `queue` is the system's and `statistics` the service's.
    call_table(quib::sf::event_queue& queue, const application& app, callstat_handle statistics)
        : queue_(queue), app_(app), statistics_(statistics) {}

    /// Takes an attached call in and starts it.
    void add(std::shared_ptr<session_base> call);
    /// Null for a handle that names no live call.
    session_base* find(call_handle call) const;
    /// The first conference with that id, or null.
    session_base* find_conference(const std::string& id) const;
    std::size_t size() const { return session_table_.size(); }

    /// The queue of a call; null, with an error line, when there is no such call.
    quib::sf::event_queue* queue_of(call_handle call) const;
    template <class Request>
    void forward(const Request& request) const {
        if (auto* queue = queue_of(request.call)) queue->post(request);
    }
    template <class Event>
    void broadcast(const Event& event) const {
        for (const auto& entry : session_table_) entry.second->get_queue().post(event);
    }

    /// With `exclusive`, the call is acknowledged only once the others have been held or hung up.
    void connect_ack(call_handle call, bool exclusive);

    /// Closes a call. It stays in the table, for the sake of its last notifications, until `on_session_stopped`.
    void destroy_session(call_handle call, bool verify_finished);
    void destroy_all_sessions();
    void on_session_stopped(call_handle call);
    /// Closes and forgets every call at once.
    void close_sessions();

    void update(const fsm::event::notify_session_state& report);
    void update(const fsm::event::notify_session_info& report);
    void update(const fsm::event::notify_session_audio_event& report) const;
    void update(const fsm::event::notify_session_incoming_dtmf& report) const;
    void update(const fsm::event::notify_call_stats& report) const;
    void update(const fsm::event::notify_sound_board_status& report) const;
    void update(const fsm::event::notify_sound_track_status& report) const;
    void update(const fsm::event::notify_sound_track_streaming_status& report) const;
    void update(const fsm::event::notify_sound_track_streaming_pos& report) const;
    void update(const fsm::event::notify_pstn_billing& report) const;
    void update(const fsm::event::notify_send_message& report) const;
    void update(const fsm::event::notify_remote_message& report) const;
    void update(const fsm::event::notify_call_forward& report) const;
    void update(const fsm::event::notify_remote_video_snapshot& report) const;

private:
    /// How far another call has come in giving way to the one whose acknowledgement waits.
    enum class giving_way { not_asked, silenced, holding, hanging_up, answered };

    session_base* find(call_handle call, const char* function) const;
    session_base* find_connecting_session() const;
    void arbitrate(session_base& notifying);
    void hold_refused(session_base& call);
    void acknowledge_when_free(session_base& waiting);
    bool deactivate_other_sessions(const session_base& acknowledged);
    bool deactivate(session_base& other);

    void report_with_media(session_base& call, const fsm::event::notify_session_state& report) const;
    void report_end(session_base& call, const fsm::event::notify_session_state& report) const;
    void report_sounds_usable(session_base& call, bool usable) const;

    quib::sf::event_queue& queue_;
    const application& app_;
    callstat_handle statistics_;
    std::map<call_handle, std::shared_ptr<session_base>> session_table_;
    std::map<call_handle, giving_way> asked_;
};

}  // namespace vokla
