// The C functions for audio devices, ringing and sound files.
#include "api/entry.h"
#include "vokla/vokla.h"

using namespace vokla::entry;
namespace api = vokla::fsm::event::api;

namespace {

using audio = api::audio_cmd;

void command(vokla_service* handle, vokla_call* call, audio::command_kind what, audio::device_kind device,
             std::int32_t volume = 0) {
    to_call(handle, call, [&] { return audio{.command = what, .device = device, .volume = volume}; });
}

}  // namespace

void vokla_mute_mic(vokla_service* handle, vokla_call* call) { command(handle, call, audio::mute, audio::microphone); }

void vokla_unmute_mic(vokla_service* handle, vokla_call* call) {
    command(handle, call, audio::unmute, audio::microphone);
}

void vokla_mute_spk(vokla_service* handle, vokla_call* call) { command(handle, call, audio::mute, audio::speaker); }

void vokla_unmute_spk(vokla_service* handle, vokla_call* call) { command(handle, call, audio::unmute, audio::speaker); }

void vokla_set_spk_vol(vokla_service* handle, vokla_call* call, int32_t percent) {
    command(handle, call, audio::set_volume, audio::speaker, percent);
}

void vokla_get_spk_vol(vokla_service* handle, vokla_call* call) {
    command(handle, call, audio::get_volume, audio::speaker);
}

void vokla_mute_ringer(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, [] { return api::ringer_cmd{.command = api::ringer_cmd::mute}; });
}

void vokla_unmute_ringer(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, [] { return api::ringer_cmd{.command = api::ringer_cmd::unmute}; });
}

void vokla_set_default_devices(vokla_service* handle, int32_t kind, const vokla_device_list* capture,
                               const vokla_device_list* render) {
    to_system(handle, [&] {
        return api::set_default_devices(kind, vokla::make_device_vector(capture), vokla::make_device_vector(render));
    });
}

void vokla_set_default_ringtone(vokla_service* handle, const counted_string* path) {
    to_system(handle, [&] { return api::set_default_ringtone(text(path)); });
}

void vokla_set_session_ringtone(vokla_service* handle, vokla_call* call, const counted_string* path) {
    to_call(handle, call, [&] { return api::set_session_ringtone(text(path)); });
}

void vokla_set_default_ringing_params(vokla_service* handle, const vokla_ringing_list* ringing) {
    to_system(handle, [&] { return api::set_default_ringing_info(vokla::make_ringing_vector(required(ringing))); });
}

void vokla_set_session_ringing_params(vokla_service* handle, vokla_call* call, const vokla_ringing_list* ringing) {
    to_call(handle, call, [&] { return api::set_ringing_info(vokla::make_ringing_vector(required(ringing))); });
}

void vokla_send_sound_board(vokla_service* handle, vokla_call* call, const counted_string* path) {
    to_call(handle, call, [&] { return api::send_sound_board{.path = text(path)}; });
}

void vokla_start_sound_track(vokla_service* handle, vokla_call* call, const counted_string* path, float volume,
                             int32_t reserved) {
    to_call(handle, call,
            [&] { return api::start_sound_track{.path = text(path), .volume = volume, .value = reserved}; });
}

void vokla_stop_sound_track(vokla_service* handle, vokla_call* call) {
    to_call(handle, call, [] { return api::stop_sound_track{}; });
}

void vokla_set_sound_track_vol(vokla_service* handle, vokla_call* call, float volume) {
    to_call(handle, call, [&] { return api::set_sound_track_vol{.volume = volume}; });
}
