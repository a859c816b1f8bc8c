// The C functions for the preview and for a call's picture.
#include "api/entry.h"
#include "vokla/vokla.h"

using namespace vokla::entry;
namespace api = vokla::fsm::event::api;

namespace {

using render = api::video_render;

auto redraw(render::operation_kind operation, std::int32_t argument = 0) {
    return [=] { return render{.operation = operation, .argument = argument}; };
}

}  // namespace

void vokla_start_local_video(vokla_service* handle, const vokla_device* camera, const vokla_video_render_info* target) {
    to_system(handle, [&] {
        return api::start_local_video{.camera = vokla::device_info(required(camera)),
                                      .target = vokla::video_render(required(target))};
    });
}

void vokla_stop_local_video(vokla_service* handle) {
    to_system(handle, [] { return api::stop_local_video{}; });
}

void vokla_local_video_on_paint(vokla_service* handle, int32_t argument) {
    to_system(handle, redraw(render::paint, argument));
}

void vokla_local_video_on_display_mode(vokla_service* handle) { to_system(handle, redraw(render::display_mode)); }

void vokla_local_video_on_size(vokla_service* handle) { to_system(handle, redraw(render::size)); }

void vokla_local_video_get_snapshot(vokla_service* handle, int32_t format) {
    to_system(handle, [&] { return api::local_video_snapshot{.format = format}; });
}

void vokla_video_render_on_paint(vokla_service* handle, vokla_call* call, int32_t argument) {
    to_call(handle, call, redraw(render::paint, argument));
}

void vokla_video_render_on_display_mode(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, redraw(render::display_mode));
}

void vokla_video_render_on_size(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, redraw(render::size));
}

void vokla_video_get_snapshot(vokla_service* handle, vokla_call* call, int32_t format) {
    to_call(handle, call, [&] { return api::remote_video_snapshot{.format = format}; });
}

void vokla_video_keep_last_snapshot(vokla_service* handle, vokla_call* call, bool keep, int32_t format) {
    to_call(handle, call, [&] { return api::keep_snapshot{.keep = keep, .format = format}; });
}

void vokla_video_free_snapshot(vokla_service* handle, vokla_call* call, const vokla_video_snapshot* snapshot) {
    const auto make = [&] { return api::free_snapshot{.data = required(snapshot).data}; };
    if (call) return to_call(handle, call, make);
    to_system(handle, make);
}
