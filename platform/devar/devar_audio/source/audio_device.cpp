#include "devar/audio_device.h"

#include "providers.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace devar {
namespace {

struct device_handle {
    sound_device device;
    std::int32_t index;
};

std::vector<sound_device> devices(std::int32_t kind) {
    if (kind != devar_audio_capture && kind != devar_audio_playback) return {};
    auto found = virtual_sound::devices(static_cast<devar_audio_device_kind>(kind));
    return found.empty() ? sound_card::devices(static_cast<devar_audio_device_kind>(kind)) : found;
}

std::atomic<bool>& mute_switch(const std::string& microphone) {
    static std::mutex mutex;
    static auto& switches = *new std::map<std::string, std::atomic<bool>>;  // Streams may outlive `main`.
    const std::lock_guard lock(mutex);
    return switches[microphone];
}

std::atomic<bool>* mute_switch_of(const void* handle) {
    const auto* known = static_cast<const device_handle*>(handle);
    return known != nullptr && known->device.kind == devar_audio_capture ? &mute_switch(known->device.name) : nullptr;
}

class switched_input final : public sound_input {
public:
    switched_input(std::unique_ptr<sound_input> input, const std::atomic<bool>& muted)
        : input_(std::move(input)), muted_(muted) {}

    bool read(std::span<std::int16_t> samples) override {
        const bool working = input_->read(samples);
        if (muted_) std::ranges::fill(samples, 0);
        return working;
    }

private:
    std::unique_ptr<sound_input> input_;
    const std::atomic<bool>& muted_;
};

}  // namespace

std::optional<sound_device> describe(devar_audio_device_kind kind, const void* handle) {
    if (const auto* known = static_cast<const device_handle*>(handle)) {
        return known->device.kind == kind ? std::optional(known->device) : std::nullopt;
    }
    const auto all = devices(kind);
    const auto found = std::ranges::find_if(all, &sound_device::is_default);
    return found != all.end() ? std::optional(*found) : std::nullopt;
}

std::unique_ptr<sound_input> open_input(const sound_device& device) {
    auto input = device.is_virtual ? virtual_sound::open_input(device.name) : sound_card::open_input(device.name);
    return input ? std::make_unique<switched_input>(std::move(input), mute_switch(device.name)) : nullptr;
}

std::unique_ptr<sound_output> open_output(const sound_device& device) {
    return device.is_virtual ? virtual_sound::open_output(device.name) : sound_card::open_output(device.name);
}

}  // namespace devar

std::int32_t devar_audio_device_count_devices(std::int32_t kind) {
    return static_cast<std::int32_t>(devar::devices(kind).size());
}

void* devar_audio_device_create(const tag_devar_audio_device_create_info* info) {
    if (info == nullptr) return nullptr;
    const auto all = devar::devices(info->kind);
    if (info->index < 0 || info->index >= std::ssize(all)) return nullptr;
    return new devar::device_handle{all[static_cast<std::size_t>(info->index)], info->index};
}

bool devar_audio_device_release(void* device) {
    delete static_cast<devar::device_handle*>(device);
    return true;
}

bool devar_audio_device_start(void* device) { return device != nullptr; }

bool devar_audio_device_stop(void* device) { return device != nullptr; }

bool devar_audio_device_get_info(void* device, devar_audio_device_info* info) {
    if (device == nullptr || info == nullptr) return false;
    const auto& handle = *static_cast<const devar::device_handle*>(device);
    *info = {};
    info->id_ = handle.index;
    info->type_ = handle.device.kind;
    handle.device.name.copy(info->name_, sizeof info->name_ - 1);
    info->flag = (handle.device.is_default ? devar_audio_default : 0) |
                 (handle.device.is_default_for_calls ? devar_audio_default_for_calls : 0);
    handle.device.provider.copy(info->pname_, sizeof info->pname_ - 1);
    info->sysid_ = handle.device.system_index;
    return true;
}

bool devar_audio_device_is_muted(void* device, bool* muted) {
    const auto* state = devar::mute_switch_of(device);
    if (state == nullptr || muted == nullptr) return false;
    *muted = *state;
    return true;
}

bool devar_audio_device_mute(void* device, bool muted) {
    auto* state = devar::mute_switch_of(device);
    if (state != nullptr) *state = muted;
    return state != nullptr;
}
