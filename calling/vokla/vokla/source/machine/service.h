#pragma once

#include <memory>
#include <mutex>

#include "api/generic_event.h"
#include "quib/fifo.h"
#include "quib/sf/service.h"

namespace vokla {

class system;

/// The object behind the application's service handle: the system machine, and the queue of events to be polled.
/// Any thread may call it.
class service final : public quib::sf::service {
public:
    /// Raises when the application needs a newer interface.
    explicit service(const vokla_create_info& info);
    /// Closes the calls and stops the SIP services, if `stop` has not. Not for the machine's own thread.
    ~service() override;

    void start();
    /// Waits for the final state, unless the machine's own thread calls it.
    void stop();

    /// Replaces the queue of any earlier loop.
    void create_event_loop();
    bool has_event_loop() const { return event_loop() != nullptr; }
    /// The oldest event, or null.
    std::unique_ptr<generic_event> get_event();

private:
    using event_fifo = quib::fifo<std::unique_ptr<generic_event>>;

    struct audio_engine {
        audio_engine();
        ~audio_engine();
    };

    static void event_loop_callback(vokla_call* call, std::int32_t code, void* payload, void* self);
    std::shared_ptr<event_fifo> event_loop() const;

    mutable std::mutex event_loop_mutex_;
    std::shared_ptr<event_fifo> event_loop_;
    audio_engine audio_engine_;
    std::unique_ptr<system> system_;
    quib::smx::state_machine_th machine_;
};

}  // namespace vokla
