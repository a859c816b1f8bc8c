/*
 * Connects the application's handle to the system machine: public calls post events, which the
 * worker thread runs through the machine. For applications that poll, an internal callback copies
 * events into a queue that get_event empties.
 */
#include "machine/service.h"

#include "machine/states.h"
#include "medra/audio.h"

namespace vokla {

namespace api = fsm::event::api;
using quib::sf::priority;

service::audio_engine::audio_engine() { medra_audio_init(); }

service::audio_engine::~audio_engine() { medra_audio_free(); }

service::service(const vokla_create_info& info)
    : quib::sf::service(info.thread_priority, info.required_version, fsm::event::log),
      system_(std::make_unique<system>(info, get_queue())),
      machine_(*this, *system_, quib::smx::initial<fsm::start>()) {
    // Must stay last, since the worker uses the system and the machine.
    start_worker();
}

// Defined here, where `system` is a complete type. Members go in reverse order: the machine, then
// the system it refers to, then the audio engine.
service::~service() = default;

void service::start() { post(api::start{}); }

void service::stop() {
    // At the front, a stop overtakes requests that are still waiting.
    post(api::stop{}, priority::front);
    wait(system_.get());
}

void service::create_event_loop() {
    {
        const std::lock_guard lock(event_loop_mutex_);
        event_loop_ = std::make_shared<event_fifo>();
    }
    post(api::register_callback{.function = &event_loop_callback, .user_data = this}, priority::front);
}

std::shared_ptr<service::event_fifo> service::event_loop() const {
    const std::lock_guard lock(event_loop_mutex_);
    return event_loop_;
}

void service::event_loop_callback(vokla_call* call, std::int32_t code, void* payload, void* self) {
    static_cast<service*>(self)->event_loop()->push(std::make_unique<generic_event>(call, code, payload));
}

std::unique_ptr<generic_event> service::get_event() {
    std::unique_ptr<generic_event> event;
    // Null means either an empty queue or no loop at all.
    if (const auto queued = event_loop()) queued->try_pop(event);
    return event;
}

}  // namespace vokla
