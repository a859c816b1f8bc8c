/*
 * Generates tones, writes and reads sound files, and judges recordings by level and by the
 * strength of one frequency. The waiting functions reread the end of a file that may still be
 * growing until its last 200 ms pass the test or time runs out. Judging assumes mono at
 * `sound_rate`, whatever rate the file states.
 */
#include "test_media/sound.h"

#include <sndfile.h>
#include <strings.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "test_support/waiting.h"

namespace test_media {
namespace {

using namespace std::chrono_literals;

// 320 samples, or 20 ms, in which a multiple of 50 Hz completes whole periods.
constexpr std::size_t piece = sound_rate / 50;
constexpr auto judged_time = 200ms;

// Multiplies before dividing, so 200 ms at 16000 Hz gives exactly 3200.
std::size_t samples_in(std::chrono::milliseconds time, int rate = sound_rate) {
    return static_cast<std::size_t>(time.count() * rate / 1000);
}

/// At most `limit` samples from the end of the file.
sound read_end(const std::string& path, sf_count_t limit) {
    SF_INFO format{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &format);
    if (file == nullptr) return {};
    sound samples(static_cast<std::size_t>(std::min(format.frames, limit)));
    sf_seek(file, format.frames - std::ssize(samples), SEEK_SET);
    // Fewer samples may arrive than the header promised; the rest would otherwise remain as false
    // silence.
    samples.resize(static_cast<std::size_t>(sf_read_short(file, samples.data(), std::ssize(samples))));
    sf_close(file);
    return samples;
}

bool await_end(const std::string& path, const std::function<bool(sound_view)>& accepts) {
    return test_support::eventually([&] {
        const sound end = read_end(path, static_cast<sf_count_t>(samples_in(judged_time)));
        // A recording shorter than 200 ms is never accepted, so a missing or empty file does not
        // pass for silence.
        return end.size() == samples_in(judged_time) && accepts(end);
    });
}

}  // namespace

sound sine(int frequency_hz, std::chrono::milliseconds length, int rate) {
    sound samples(samples_in(length, rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency_hz * static_cast<double>(i) / rate;
        samples[i] = static_cast<std::int16_t>(tone_amplitude * std::sin(phase));
    }
    return samples;
}

void write_sound(const std::string& path, sound_view samples, int rate, int channels) {
    // The length is tested first, as a shorter path would put the pointer before its beginning.
    const bool mp3 = path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".mp3") == 0;
    SF_INFO format{};
    format.samplerate = rate;
    format.channels = channels;
    format.format = mp3 ? SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &format);
    if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // The library's MP3 encoder garbles stereo that is handed over as 16-bit samples.
    std::vector<float> frames;
    // Repeats each sample once per channel, which gives interleaved frames.
    for (const std::int16_t sample : samples)
        frames.insert(frames.end(), channels, static_cast<float>(sample) / INT16_MAX);
    sf_write_float(file, frames.data(), std::ssize(frames));
    sf_close(file);
}

sound read_sound(const std::string& path) { return read_end(path, SF_COUNT_MAX); }

sound last(sound_view samples, std::chrono::milliseconds length) {
    const sound_view end = samples.last(std::min(samples.size(), samples_in(length)));
    return {end.begin(), end.end()};
}

double rms(sound_view samples) {
    double energy = 0;
    for (const double sample : samples) energy += sample * sample;
    return samples.empty() ? 0 : std::sqrt(energy / static_cast<double>(samples.size()));
}

// Correlates each piece with a rotating unit vector and takes the magnitude, so the phase does not
// matter. A sine of amplitude 8192 sums to 8192 * 320 / 2, and the factor 2 / 320 brings back
// 8192. Samples after the last whole piece are ignored, and less than one piece gives 0.
double amplitude_at(sound_view samples, int frequency_hz) {
    const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * frequency_hz / sound_rate);
    const std::size_t pieces = samples.size() / piece;
    double total = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        std::complex<double> sum;
        for (const double sample : samples.subspan(i * piece, piece)) sum = sum * turn + sample;
        total += 2 * std::abs(sum) / piece;
    }
    return pieces == 0 ? 0 : total / static_cast<double>(pieces);
}

bool has_tone(sound_view samples, int frequency_hz) {
    const double amplitude = amplitude_at(samples, frequency_hz);
    // The tone must exceed 204.8 and also a quarter of the overall level, so loud noise with a
    // little of the frequency in it is not enough. A pure sine has 1.41 times its own rms.
    return amplitude > tone_amplitude / 40 && amplitude > rms(samples) / 4;
}

bool await_tone(const std::string& speaker_file, int frequency_hz) {
    return await_end(speaker_file, [&](sound_view end) { return has_tone(end, frequency_hz); });
}

bool await_new_tone(const std::string& speaker_file, int frequency_hz) {
    // Another 3200 samples, the length that `await_tone` judges, so nothing recorded before the
    // call can satisfy it.
    const std::size_t wanted = read_sound(speaker_file).size() + sound_rate / 5;
    return test_support::eventually([&] { return read_sound(speaker_file).size() >= wanted; }) &&
           await_tone(speaker_file, frequency_hz);
}

bool await_silence(const std::string& speaker_file) {
    // The limit is an rms of 20.48, so faint noise still counts as silence.
    return await_end(speaker_file, [](sound_view end) { return rms(end) < tone_amplitude / 400; });
}

}  // namespace test_media
