// A ringtone or sound track as the application hands it over, WAV or MP3 (chosen by the input's first byte), read in
// pieces of uneven size: decoding ends, with or without an error, however the file is made.

#include <cstdlib>

#include "file_decoder.h"
#include "fuzz.h"

void fuzz(std::string_view input) {
    using namespace medra::audio_engine;
    if (input.empty()) return;
    const medra_audio_play_pin_info info{.format = input.front() % 2 == 0 ? medra_audio_wav : medra_audio_mp3,
                                         .size = static_cast<std::int64_t>(input.size() - 1)};
    std::string_view rest = input.substr(1);
    int piece = 1;
    file_decoder decoder(info, [&](char* buffer, int size) {
        piece = piece % 997 + 7;  // uneven, as the application's reads may be
        const std::size_t count = std::min({rest.size(), static_cast<std::size_t>(size), std::size_t(piece)});
        rest.copy(buffer, count);
        rest.remove_prefix(count);
        return static_cast<int>(count);
    });
    if (!decoder.open()) return;

    // Silence comes after the end, so a decoder that never ends would read for ever; no file makes that many frames.
    const std::size_t most_frames = 1 + input.size() * 64;
    frame samples{};
    std::size_t frames = 0;
    while (decoder.read(samples) > 0 && !decoder.failed()) {
        if (++frames > most_frames) std::abort();
    }
}
