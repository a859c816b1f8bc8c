/*
 * Copies the application's flat device, renderer and ringing records into objects that hold their
 * own strings, and builds flat records from them again. On the way in, the kind of a record
 * decides which part of its union is read; on the way out, the part that was stored decides which
 * one is written. The flat records are cleared before they are filled, so unused parts hold zeros.
 */
#include "vokla_types/device_info.h"

#include <algorithm>
#include <cstddef>

#include "rmp/counted_string.h"

namespace vokla {
namespace {

// A negative count is taken as an empty list.
device_vector convert(const vokla_device* devices, std::int32_t count) {
    return device_vector(devices, devices + std::max(count, 0));
}

}  // namespace

// Only the union member that belongs to the kind may be read. For a kind without a case no part is
// stored, and to_public then passes on just the kind.
video_render::video_render(const vokla_video_render_info& info) : kind(info.kind) {
    switch (kind) {
        case vokla_render_external: external = info.external; break;
        case vokla_render_window: window = info.window; break;
        case vokla_render_file: file = video_render_file{to_string(info.file_path)}; break;
        case vokla_render_flash:
            flash = video_render_flash{info.flash.format, info.flash.port, to_string(info.flash.movie_path),
                                       to_string(info.flash.policy_path), to_string(info.flash.cookie)};
            break;
    }
}

vokla_video_render_info video_render::to_public() const {
    auto info = vokla_video_render_info();  // Unlike braces, this clears all of the union.
    info.kind = kind;
    if (external) {
        info.external = *external;
    } else if (window) {
        info.window = *window;
    } else if (file) {
        info.file_path = to_counted_string(file->path);
    } else if (flash) {
        info.flash = {flash->format, flash->port, to_counted_string(flash->movie_path),
                      to_counted_string(flash->policy_path), to_counted_string(flash->cookie)};
    }
    return info;
}

device_info::device_info(const vokla_device& device) : kind(device.kind), name(to_string(device.name)) {
    // The renderer part has a meaning for render devices alone, so other kinds leave it empty.
    if (kind == vokla_device_render) render.emplace(device.render);
}

vokla_device device_info::to_public() const {
    auto device = vokla_device();
    device.kind = kind;
    device.name = to_counted_string(name);
    if (render) device.render = render->to_public();
    return device;
}

// Reads the count from the start of the record and the devices from their offset, and does not cap
// the count: the caller's memory must really hold that many. Null gives an empty list.
device_vector make_device_vector(const vokla_device_list* list) {
    if (list == nullptr) return {};
    // The caller's list may be shorter or longer than the record's declaration.
    const char* const start = reinterpret_cast<const char*>(list);
    return convert(reinterpret_cast<const vokla_device*>(start + offsetof(vokla_device_list, devices)),
                   *reinterpret_cast<const std::int32_t*>(start));
}

// Here the array is embedded in a larger record and has a fixed size, so the count is capped,
// unlike in make_device_vector.
device_vector make_embedded_device_vector(const vokla_device_list& list) {
    return convert(list.devices, std::min(list.count, VOKLA_MAX_DEVICES));
}

// Devices beyond VOKLA_MAX_DEVICES are dropped from the end.
vokla_device_list to_public(const device_vector& devices) {
    auto list = vokla_device_list();
    list.count = static_cast<std::int32_t>(std::min<std::size_t>(devices.size(), VOKLA_MAX_DEVICES));
    std::transform(devices.begin(), devices.begin() + list.count, list.devices,
                   [](const device_info& device) { return device.to_public(); });
    return list;
}

// A null array gives an empty list whatever the count says, and an entry without a device gets a
// default one.
std::vector<ringing_info> make_ringing_vector(const vokla_ringing_list& list) {
    std::vector<ringing_info> ringing;
    for (std::int32_t i = 0; list.entries != nullptr && i < list.count; ++i) {
        const vokla_ringing_entry& entry = list.entries[i];
        ringing.push_back(
            {entry.device ? device_info(*entry.device) : device_info(), to_string(entry.path), entry.repeat});
    }
    return ringing;
}

}  // namespace vokla
