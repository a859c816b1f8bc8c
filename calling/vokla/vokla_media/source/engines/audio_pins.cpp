#include "vokla_media/engines/audio_pins.h"

#include "scribo/logger.h"

namespace vokla::engines::audio {
namespace {

constexpr engine_pin::failure_texts input_texts{
    "in_transport_stream: unable to create medra_audio_create_transport_input_pin",
    "in_transport_stream: unable to register callback", "in_transport_stream: unable to start"};
constexpr engine_pin::failure_texts output_texts{
    "out_transport_stream: unable to create medra_audio_create_transport_output_pin",
    "out_transport_stream: unable to register callback", "out_transport_stream: unable to start"};
constexpr engine_pin::failure_texts capture_texts{"capture: unable to create medra_audio_create_capture_pin",
                                                  "capture: unable to register callback", "capture: unable to start"};
constexpr engine_pin::failure_texts render_texts{"render: unable to create medra_audio_create_rendering_pin",
                                                 "render: unable to register callback", "render: unable to start"};

/// What matters of these pins' events reaches the stream through its own channel callback.
void ignore(medra_handle, int, medra_event*) {}

void log_output_event(medra_handle self, int code, medra_event* record) {
    constexpr scribo::writer log{"medra_audio", "medra::audio::out_transport_stream::on_event"};
    if (record->pin == self) log.status("out_transport_stream:ignoring code=%d", code);
}

}  // namespace

const engine_functions engine{medra_audio_register_callback, medra_audio_unregister_callback,
                              medra_audio_pin_register_cb,   medra_audio_pin_start,
                              medra_audio_pin_stop,          medra_audio_release_pin};

in_transport_stream::in_transport_stream(const channel& owner, const medra_input_pin_info& info)
    : engine_pin(engine, owner.handle(), create_pin(medra_audio_create_transport_input_pin, owner.handle(), info),
                 input_texts, ignore) {}

out_transport_stream::out_transport_stream(const channel& owner, bool send_rtcp, event_function on_pin_data)
    : engine_pin(engine, owner.handle(),
                 create_pin(medra_audio_create_transport_output_pin, owner.handle(), {medra_pin_output, send_rtcp}),
                 output_texts, log_output_event) {
    set_data_function(std::move(on_pin_data));
}

capture::capture(const channel& owner, std::int32_t level_interval_ms)
    : device_pin(engine, owner.handle(),
                 create_pin(medra_audio_create_capture_pin, owner.handle(), {level_interval_ms}), capture_texts,
                 ignore) {}

render::render(const channel& owner, std::int32_t level_interval_ms)
    : device_pin(engine, owner.handle(),
                 create_pin(medra_audio_create_rendering_pin, owner.handle(), {level_interval_ms}), render_texts,
                 ignore) {}

}  // namespace vokla::engines::audio
