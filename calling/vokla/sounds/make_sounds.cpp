// Writes the library's call progress tones and ring tones into a folder.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "vokla_types/settings.h"

namespace {

constexpr int rate = 16000;
constexpr double amplitude = 0.2;
/// Fading each tone in and out keeps it from clicking.
constexpr int fade_samples = rate / 200;
constexpr int rest = 0;
constexpr const char* melody = "ring:d=8,o=5,b=160:c6,e6,g6,4c7,p,g6,4c7,2p\n";

struct note {
    int hertz;
    int milliseconds;
};

bool write_wav(const std::string& path, const std::vector<note>& notes) {
    std::vector<double> samples;
    for (const note& each : notes) {
        const int length = each.milliseconds * rate / 1000;
        for (int i = 0; i < length; ++i) {
            const double fade = std::min({i, length - i, fade_samples}) / static_cast<double>(fade_samples);
            samples.push_back(amplitude * fade * std::sin(2 * std::numbers::pi * each.hertz * i / rate));
        }
    }
    SF_INFO format{.samplerate = rate, .channels = 1, .format = SF_FORMAT_WAV | SF_FORMAT_PCM_16};
    SNDFILE* const file = sf_open(path.c_str(), SFM_WRITE, &format);
    if (file == nullptr) return false;
    const bool written = sf_write_double(file, samples.data(), std::ssize(samples)) == std::ssize(samples);
    return sf_close(file) == 0 && written;
}

}  // namespace

int main(int count, char** arguments) {
    if (count != 2) {
        std::fputs("usage: make_sounds FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = arguments[1] + std::string("/");
    const vokla::sound_files names;
    const std::pair<std::string, std::vector<note>> sounds[] = {
        {names.connecting, {{450, 80}, {rest, 80}, {450, 80}, {rest, 760}}},
        {names.flash, {{450, 300}, {rest, 3700}}},
        {names.hold, {{650, 120}, {500, 120}}},
        {names.resume, {{500, 120}, {650, 120}}},
        {names.busy, {{450, 500}, {rest, 500}}},
        {names.disconnect, {{600, 120}, {450, 120}, {300, 160}}},
        {names.ringback, {{450, 1000}, {rest, 3000}}},
        {names.error, {{950, 330}, {1400, 330}, {1800, 330}}},
        {names.beep, {{1000, 200}}},
        {names.voicemail_greeting, {{rest, 200}, {1000, 500}}},
        {names.dtmf, {{850, 100}}},
        {names.default_ring, {{850, 400}, {rest, 200}, {850, 400}, {rest, 2000}}},
    };
    const bool written =
        std::ranges::all_of(sounds, [&](const auto& sound) { return write_wav(folder + sound.first, sound.second); }) &&
        (std::ofstream(folder + names.default_ring_melody) << melody << std::flush);
    if (!written) std::fprintf(stderr, "make_sounds: cannot write into %s\n", arguments[1]);
    return written ? 0 : 1;
}
