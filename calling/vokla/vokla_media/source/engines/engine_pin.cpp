#include "vokla_media/engines/engine_pin.h"

#include <stdexcept>

namespace vokla::engines {
namespace {

void dispatch(int code, medra_event* record, void* function) {
    (*static_cast<event_function*>(function))(code, record);
}

}  // namespace

channel_listener::channel_listener(const engine_functions& engine, medra_handle channel, event_function on_event)
    : engine_(engine),
      channel_(channel),
      on_event_(std::move(on_event)),
      registration_(engine.register_callback(channel, dispatch, &on_event_)) {}

channel_listener::~channel_listener() {
    if (registered()) engine_.unregister_callback(channel_, registration_);
}

engine_pin::engine_pin(const engine_functions& engine, medra_handle channel, medra_handle created,
                       const failure_texts& texts, std::function<void(medra_handle, int, medra_event*)> on_event)
    : engine_(engine), channel_(channel), handle_(created), start_failure_(texts.start) {
    if (handle_ == 0) throw std::runtime_error(texts.create);
    listener_.emplace(engine, channel, std::bind_front(std::move(on_event), created));
    if (!listener_->registered()) {
        engine.release_pin(channel, created);
        throw std::runtime_error(texts.register_callback);
    }
}

engine_pin::~engine_pin() {
    if (started_) stop();
    listener_.reset();
    engine_.release_pin(channel_, handle_);
}

void engine_pin::start() {
    started_ = engine_.pin_start(channel_, handle_);
    if (!started_) throw std::runtime_error(start_failure_);
}

void engine_pin::stop() {
    engine_.pin_stop(channel_, handle_);
    started_ = false;
}

void engine_pin::set_data_function(event_function on_data) {
    on_data_ = std::move(on_data);
    engine_.pin_register_cb(channel_, handle_, dispatch, &on_data_);
}

}  // namespace vokla::engines
