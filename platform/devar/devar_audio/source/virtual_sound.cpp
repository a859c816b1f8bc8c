/*
 * Offers sound devices that need no hardware: files and tones as microphones, files and a
 * discarding sink as speakers. The devices listed come from an environment variable for each kind,
 * and a device's name alone decides what opening it creates. File input goes through
 * sound_file_reader and starts over at its end, while file output is written as mono 16-bit WAV at
 * the engine's rate.
 */
#include "devar/sound_file.h"
#include "devar/tone.h"
#include "providers.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>

namespace devar::virtual_sound {
namespace {

constexpr std::string_view tone_prefix = "tone:";
// Marks the device that the user prefers for calls, as a desktop's sound settings can.
constexpr std::string_view for_calls_prefix = "calls:";
constexpr std::string_view null_speaker_name = "null";

/// Plays a file over and over.
class file_microphone final : public sound_input {
public:
    explicit file_microphone(std::unique_ptr<sound_file_reader> reader) : reader_(std::move(reader)) {}

    bool read(std::span<std::int16_t> samples) override {
        // A short read means the end of the file, so the rest of the request is filled from its
        // beginning.
        if (const std::size_t filled = reader_->read(samples); filled < samples.size()) {
            reader_->rewind();
            reader_->read(samples.subspan(filled));
        }
        return !reader_->failed();
    }

private:
    std::unique_ptr<sound_file_reader> reader_;
};

class null_speaker final : public sound_output {
public:
    bool write(std::span<const std::int16_t>) override { return true; }
};

class file_speaker final : public sound_output {
public:
    explicit file_speaker(sound_file file) : file_(std::move(file)) {
        // Keeps the file whole at all times, so that it can be read during a call.
        sf_command(file_.get(), SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    }

    bool write(std::span<const std::int16_t> samples) override {
        const auto count = static_cast<sf_count_t>(samples.size());
        return sf_write_short(file_.get(), samples.data(), count) == count;
    }

private:
    sound_file file_;
};

/// A call closes and reopens its speaker at every hold, so only a process's first use of a file starts it afresh.
bool is_first_use(const std::string& path) {
    static std::mutex mutex;
    static std::set<std::string> used;
    const std::lock_guard lock(mutex);
    return used.insert(path).second;
}

std::unique_ptr<sound_input> open_tone(std::string_view frequency) {
    int hz = 0;
    const auto [end, error] = std::from_chars(frequency.begin(), frequency.end(), hz);
    // The whole text must be a number: "440" is accepted, while "440Hz" and an empty text are not.
    // Frequencies from half the sample rate upwards cannot be represented and are refused.
    if (error != std::errc{} || end != frequency.end() || hz < 0 || hz >= sample_rate / 2) return nullptr;
    return std::make_unique<tone>(hz);
}

}  // namespace

std::vector<sound_device> devices(devar_audio_device_kind kind) {
    const char* list = std::getenv(kind == devar_audio_capture ? "DEVAR_MICROPHONE" : "DEVAR_SPEAKER");
    if (list == nullptr) return {};
    std::vector<sound_device> found;
    std::istringstream names(list);
    // "calls:a.wav,,null" gives a.wav, marked for calls, with index 0 and null with index 1. Empty
    // names are skipped without using up an index, and the first name kept becomes the default.
    for (std::string name; std::getline(names, name, ',');) {
        const bool for_calls = name.starts_with(for_calls_prefix);
        if (for_calls) name.erase(0, for_calls_prefix.size());
        if (!name.empty())
            found.push_back({kind, name, "virtual", true, found.empty(), static_cast<int>(found.size()), for_calls});
    }
    return found;
}

std::unique_ptr<sound_input> open_input(const std::string& name) {
    if (name.starts_with(tone_prefix)) return open_tone(std::string_view(name).substr(tone_prefix.size()));
    SF_INFO format{};
    sound_file file(sf_open(name.c_str(), SFM_READ, &format));
    // A file that failed to open needs no check here, as create() returns null for it.
    auto reader = sound_file_reader::create(std::move(file), format);
    return reader ? std::make_unique<file_microphone>(std::move(reader)) : nullptr;
}

std::unique_ptr<sound_output> open_output(const std::string& name) {
    if (name == null_speaker_name) return std::make_unique<null_speaker>();
    SF_INFO format{};
    format.samplerate = sample_rate;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // SFM_WRITE empties an existing file, while SFM_RDWR keeps what earlier openings in this
    // process wrote. The seek to the end below then makes new samples follow the old ones.
    sound_file file(sf_open(name.c_str(), is_first_use(name) ? SFM_WRITE : SFM_RDWR, &format));
    if (!file) return nullptr;
    sf_seek(file.get(), 0, SEEK_END);
    return std::make_unique<file_speaker>(std::move(file));
}

}  // namespace devar::virtual_sound
