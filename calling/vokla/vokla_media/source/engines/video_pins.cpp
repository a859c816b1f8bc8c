#include "vokla_media/engines/video_pins.h"

#include "scribo/logger.h"
#include "vokla_types/events/media.h"

namespace vokla {
namespace {

void tell_application(void* user, vokla_video_callback_code code, void* record) {
    const auto& target = *static_cast<const video_render_external*>(user);
    if (target.function != nullptr) target.function(code, record, target.user_data);
}

void on_size(std::int32_t width, std::int32_t height, std::int32_t row_bytes, void* user) {
    vokla_video_size size{width, height, row_bytes};
    tell_application(user, vokla_video_size_changed, &size);
}

void on_frame(const std::uint8_t* data, std::int32_t length, void* user) {
    vokla_video_frame frame{length, data};
    tell_application(user, vokla_video_new_frame, &frame);
}

render_device_info_holder describe(const video_render& target) {
    if (const auto& window = target.window) {
        return medra_video_window{window->window, window->reserved, window->left,
                                  window->top,    window->right,    window->bottom};
    }
    if (const auto& external = target.external) {
        return medra_video_external{to_medra_video_format(external->format), on_size, on_frame,
                                    const_cast<video_render_external*>(&*external)};
    }
    throw std::runtime_error("bad type");
}

}  // namespace

render_device_info_holder::render_device_info_holder(const video_render& target) : record_(describe(target).record()) {}

}  // namespace vokla

namespace vokla::engines::video {
namespace {

using texts = engine_pin::failure_texts;

constexpr texts capture_texts{"capture: unable to create medra_video_create_capture_pin",
                              "capture: unable to register callback", "capture: unable to start"};
constexpr texts render_texts{"render_device: unable to create medra_video_create_rendering_pin",
                             "render_device: unable to register callback", "render_device: unable to start"};
constexpr texts local_window_texts{"local_render: unable to create medra_video_create_local_rendering_pin",
                                   "local_render: unable to register callback", "local_render: unable to start"};
constexpr texts local_external_texts{"render: unable to create medra_video_create_rendering_pin",
                                     "render: unable to register callback", "local_render: unable to start"};
constexpr texts file_texts{"file_render: unable to create medra_video_create_file_rendering_pin",
                           "file_render: unable to register callback", "file_render: unable to start"};
constexpr texts local_file_texts{"file_render: unable to create medra_video_create_local_file_rendering_pin",
                                 "file_render: unable to register callback", "file_render: unable to start"};
constexpr texts input_texts{"in_transport_stream: unable to create medra_video_create_transport_input_pin",
                            "in_transport_stream: unable to register callback", "in_transport_stream: unable to start"};
constexpr texts output_texts{"out_transport_stream: unable to create medra_video_create_transport_output_pin",
                             "out_transport_stream: unable to register callback",
                             "out_transport_stream: unable to start"};

constexpr scribo::logger logger{"medra_video"};

/// What matters of a channel's events reaches its owner through the owner's own callback; the pins only log them.
auto warn(const char* function, const char* pin_name) {
    return [=](medra_handle, int code, medra_event*) {
        logger(function).warning("%s:on_event not handled code=%d", pin_name, code);
    };
}

void log_output_event(medra_handle self, int code, medra_event* record) {
    if (record->pin != self) return;
    logger("medra::video::out_transport_stream::on_event")
        .warning("out_transport_stream:not being handled now code=%d", code);
}

medra_video_file_pin_info recording(const std::string& path, const medra_video_codec& codec) {
    return {codec, static_cast<std::int32_t>(path.size()), path.empty() ? nullptr : path.c_str()};
}

}  // namespace

const engine_functions engine{medra_video_register_callback, medra_video_unregister_callback,
                              medra_video_pin_register_cb,   medra_video_pin_start,
                              medra_video_pin_stop,          medra_video_release_pin};

capture::capture(const channel& owner, void* camera)
    : engine_pin(engine, owner.handle(), create_pin(medra_video_create_capture_pin, owner.handle(), {camera}),
                 capture_texts, warn("medra::video::capture::on_event", "capture")) {}

render_device::render_device(const channel& owner, const vokla::render_device_info_holder& target)
    : engine_pin(engine, owner.handle(), medra_video_create_rendering_device_pin(owner.handle(), &target.record()),
                 render_texts, warn("medra::video::render_device::on_event", "render_device")),
      is_window_(target.record().kind == medra_video_to_window) {}

local_render_device::local_render_device(const channel& owner, const vokla::render_device_info_holder& target)
    : engine_pin(engine, owner.handle(), medra_video_create_local_rendering_pin(owner.handle(), &target.record()),
                 target.record().kind == medra_video_to_window ? local_window_texts : local_external_texts,
                 warn("medra::video::local_render_device::on_event", "local_render")) {}

file_render::file_render(const channel& owner, const std::string& path, const medra_video_codec& codec)
    : engine_pin(engine, owner.handle(),
                 create_pin(medra_video_create_file_rendering_pin, owner.handle(), recording(path, codec)), file_texts,
                 warn("medra::video::file_render::on_event", "file_render")) {}

local_file_render::local_file_render(const channel& owner, const std::string& path, const medra_video_codec& codec)
    : engine_pin(engine, owner.handle(),
                 create_pin(medra_video_create_local_file_rendering_pin, owner.handle(), recording(path, codec)),
                 local_file_texts, warn("medra::video::local_file_render::on_event", "file_render")) {}

in_transport_stream::in_transport_stream(const channel& owner, medra_pin_kind kind)
    : engine_pin(engine, owner.handle(), create_pin(medra_video_create_transport_input_pin, owner.handle(), {kind}),
                 input_texts, [](medra_handle, int, medra_event*) {}) {}

out_transport_stream::out_transport_stream(const channel& owner, bool send_rtcp, event_function on_pin_data)
    : engine_pin(engine, owner.handle(),
                 create_pin(medra_video_create_transport_output_pin, owner.handle(), {medra_pin_output, send_rtcp}),
                 output_texts, log_output_event) {
    set_data_function(std::move(on_pin_data));
}

}  // namespace vokla::engines::video
