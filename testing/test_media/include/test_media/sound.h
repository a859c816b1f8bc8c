// Making sound for virtual microphones and judging what virtual speakers have recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_media {

/// Mono, at `sound_rate` unless a function is told otherwise.
using sound = std::vector<std::int16_t>;
using sound_view = std::span<const std::int16_t>;

inline constexpr int sound_rate = 16000;
/// The amplitude of `sine` and of a "tone:HZ" microphone.
inline constexpr double tone_amplitude = 8192;

sound sine(int frequency_hz, std::chrono::milliseconds length, int rate = sound_rate);

/// The format follows the extension: ".mp3" in any letter case, else WAV. `channels` copies of the sound are written.
void write_sound(const std::string& path, sound_view samples, int rate = sound_rate, int channels = 1);
/// Empty when the file is missing. It may still be being written.
sound read_sound(const std::string& path);

/// The end of a sound; all of it when it is shorter.
sound last(sound_view samples, std::chrono::milliseconds length);

double rms(sound_view samples);
/// The amplitude of one frequency, averaged over pieces of 20 ms so that gaps and jumps in phase matter little.
/// Multiples of 50 Hz do not leak into each other.
double amplitude_at(sound_view samples, int frequency_hz);
/// Whether a test tone is clearly present, even after a codec and noise suppression have had their way with it.
bool has_tone(sound_view samples, int frequency_hz);

/// Waits until the last 200 ms that a virtual speaker has recorded hold the tone.
[[nodiscard]] bool await_tone(const std::string& speaker_file, int frequency_hz);
/// The same for sound that is recorded from now on.
[[nodiscard]] bool await_new_tone(const std::string& speaker_file, int frequency_hz);
/// Waits until the last 200 ms are silent.
[[nodiscard]] bool await_silence(const std::string& speaker_file);

}  // namespace test_media
