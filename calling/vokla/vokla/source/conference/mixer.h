#pragma once

#include <memory>
#include <vector>

#include "vokla_handles/events.h"
#include "vokla_handles/session.h"

namespace vokla::mixer {

/// The one code that the mixer reports: it has closed its calls and ended.
inline constexpr int mixer_finished_code = 0;

/// Answers a conference's incoming calls, in the application's place, and keeps them until the conference ends.
/// The sound itself is mixed by the audio engine, which each call joins through its own stream.
class system final : public quib::sf::light_system {
public:
    explicit system(quib::sf::event_queue& queue);
    ~system() override;

    void add_incoming(const fsm::event::conf::add_incoming& call);
    /// Lets a call go once it has been disconnected; it is closed as it goes.
    void answer(const fsm::event::notify_session_state& report);
    void finish();

private:
    std::vector<std::unique_ptr<incoming_session>> legs_;
    bool took_calls_ = false;
};

class service final : public quib::sf::service {
public:
    /// `statistics` are the conference's, and must outlive the mixer.
    service(std::int32_t thread_priority, callstat_handle statistics);

    void start() { post(fsm::event::api::start{}); }
    /// Waits until every call has been closed.
    void stop();

private:
    system host_;
    quib::smx::state_machine_th machine_;
};

}  // namespace vokla::mixer
