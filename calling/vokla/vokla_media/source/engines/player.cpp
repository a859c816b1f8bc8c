#include "vokla_media/engines/player.h"

#include <istream>

namespace vokla::engines::audio {
namespace {

constexpr engine_pin::failure_texts texts{"player: unable to create local_play_pin",
                                          "player: unable to register callback", "player: unable to start"};

/// The whole length, also of a stream that an earlier player has read to its end.
std::int64_t length_of(std::istream& input) {
    input.clear();
    const auto position = input.tellg();
    const std::int64_t length = input.seekg(0, std::ios::end).tellg();
    input.seekg(position);
    return length;
}

void deliver(std::istream& input, medra_audio_data_event& request) {
    request.delivered = 0;
    if (request.requested <= 0) return;
    input.read(request.buffer, request.requested);
    request.delivered = input.bad() ? -1 : static_cast<std::int32_t>(input.gcount());
}

}  // namespace

player::player(const channel& owner, std::istream& input, const player_params& params, event_function on_event)
    : input_(input),
      pin_(engine, owner.handle(), create_pin(medra_audio_create_local_play_pin, owner.handle(), params), texts,
           [&input, on_event = std::move(on_event)](medra_handle self, int code, medra_event* record) {
               if (record->pin != self) return;
               if (code == medra_audio_play_data) return deliver(input, *static_cast<medra_audio_data_event*>(record));
               if (code >= medra_code_pin_error && code <= medra_audio_play_finished && on_event)
                   on_event(code, record);
           }) {}

void player::start() {
    input_.clear();
    input_.seekg(0);
    pin_.start();
}

wav_player::wav_player(const channel& owner, std::istream& input, event_function on_event, float volume, bool stream)
    : player(owner, input, {.format = medra_audio_wav, .volume = volume, .stream = stream}, std::move(on_event)) {}

mp3_player::mp3_player(const channel& owner, std::istream& input, event_function on_event, std::int32_t option,
                       float volume, bool stream)
    : player(
          owner, input,
          {.format = medra_audio_mp3, .size = length_of(input), .option = option, .volume = volume, .stream = stream},
          std::move(on_event)) {}

}  // namespace vokla::engines::audio
