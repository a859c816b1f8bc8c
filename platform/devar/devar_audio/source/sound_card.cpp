/*
 * Plays and records 16-bit mono sound on real cards through PortAudio, with a sample ring between
 * the card's callback thread and the engine. For capture, the callback pushes into the ring, and
 * the microphone takes from it and resamples to the engine's rate; for playback, the speaker
 * resamples and pushes, and the callback takes. The taking side waits for a cushion to gather and
 * cuts back a queue that has grown too long. Opening, closing and scanning hold one process-wide
 * lock, while moving samples and asking whether a stream still runs do not.
 */
#include "devar/resampler.h"
#include "devar/sample_ring.h"
#include "providers.h"
#include "sound_system.h"

extern "C" {  // The header leaves snd_lib_error_set_local outside its own such block.
#include <alsa/asoundlib.h>
}

#include <chrono>
#include <mutex>
#include <stdexcept>

namespace devar::sound_card {
namespace {

using namespace std::chrono_literals;

constexpr int period_ms = 20;
/// What the reading side lets gather before it starts, to ride out the two clocks' uneven steps.
constexpr int cushion_ms = 40;
/// The engine's clock and the card's drift apart; a queue that has grown to this is cut back to the cushion.
constexpr int longest_queue_ms = 200;
constexpr auto scan_lifetime = 2s;

std::size_t samples_in(int ms, int rate) {
    // Widened before multiplying and divided last, so nothing is lost early: 20 ms at 44100 Hz is
    // 882000 / 1000 = 882 samples. A fraction is dropped: 20 ms at 11025 Hz gives 220.
    return static_cast<std::size_t>(rate) * static_cast<std::size_t>(ms) / 1000;
}

/// Only after the sound system was found, as a stream or an initialised library shows.
const sound_system& loaded() { return *sound_system::get(); }

/// PortAudio is not thread-safe, and probing makes the sound systems below it complain on standard error about
/// every device that is absent. This scope serialises its use and keeps them quiet.
class library_scope {
public:
    library_scope() : lock_(mutex()), previous_(snd_lib_error_set_local([](auto...) {})), system_(sound_system::get()) {
        if (system_ != nullptr && system_->jack_set_error_function != nullptr) {
            system_->jack_set_error_function([](const char*) {});
        }
    }
    ~library_scope() { snd_lib_error_set_local(previous_); }

    /// Null without a sound system.
    const sound_system* system() const { return system_; }

private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }

    // Declared first, so it is taken before the handler is swapped and released only after the
    // destructor has put the old handler back. ALSA keeps that handler per thread, so a scope must
    // end on the thread it began on.
    std::lock_guard<std::mutex> lock_;
    snd_local_error_handler_t previous_;
    const sound_system* system_;
};

/// Needs an initialised library.
std::vector<sound_device> list_devices() {
    const sound_system& pa = loaded();
    std::vector<sound_device> found;
    for (PaDeviceIndex i = 0; i < pa.Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo& info = *pa.Pa_GetDeviceInfo(i);
        const char* provider = pa.Pa_GetHostApiInfo(info.hostApi)->name;
        // A device that can both record and play is listed twice, once for each kind, under the
        // same index.
        if (info.maxInputChannels > 0) {
            found.push_back({devar_audio_capture, info.name, provider, false, i == pa.Pa_GetDefaultInputDevice(), i});
        }
        if (info.maxOutputChannels > 0) {
            found.push_back({devar_audio_playback, info.name, provider, false, i == pa.Pa_GetDefaultOutputDevice(), i});
        }
    }
    return found;
}

/// One running PortAudio stream and the queue between its thread and the engine's.
class stream {
public:
    stream(devar_audio_device_kind kind, const std::string& name) : kind_(kind) {
        const library_scope scope;
        if (scope.system() == nullptr || scope.system()->Pa_Initialize() != paNoError) {
            throw std::runtime_error("no sound system");
        }
        // The destructor does not run when a constructor throws, so a failed open has to undo
        // Pa_Initialize here. A failed Pa_Initialize above needs no Pa_Terminate.
        if (!open(name)) {
            close();
            throw std::runtime_error("unable to open the sound device");
        }
    }
    // PortAudio holds this object's address as the callback's user data, so it must stay where it
    // was built.
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;
    ~stream() {
        const library_scope scope;
        close();
    }

    int rate() const { return rate_; }
    // Pa_IsStreamActive gives 1 for active, 0 for not active and a negative error code, so an
    // error counts as not running.
    bool running() const { return loaded().Pa_IsStreamActive(stream_) == 1; }
    void put(std::span<const std::int16_t> samples) { queue_->push(samples); }

    // Runs on the engine's thread for capture and on the callback's for playback. At 48000 Hz a
    // request for 960 samples starts only once 960 + 1920 = 2880 are queued, and a queue above 960
    // + 9600 = 10560 is cut to 2880.
    void take(std::span<std::int16_t> samples) {
        const std::size_t wanted = samples.size() + samples_in(cushion_ms, rate_);
        if (queue_->size() > samples.size() + samples_in(longest_queue_ms, rate_)) queue_->trim_to(wanted);
        if (flowing_ || queue_->size() >= wanted) {
            // A short pop means the queue ran dry; the next calls then give silence until the
            // whole cushion has gathered again, rather than stuttering on every few samples.
            flowing_ = queue_->pop(samples) == samples.size();
        } else {
            std::ranges::fill(samples, 0);
        }
    }

private:
    // The index is looked up anew after Pa_Initialize, because PortAudio's indices hold only while
    // it stays initialised. The first device of this kind and name wins.
    bool open(const std::string& name) {
        for (const sound_device& device : list_devices()) {
            if (device.kind == kind_ && device.name == name) return open(device.system_index);
        }
        return false;
    }

    bool open(PaDeviceIndex index) {
        // One channel, with a suggested latency of two periods: 2 * 20 / 1000.0 = 0.04 seconds.
        // The floating-point divisor keeps this from becoming zero.
        const PaStreamParameters parameters{index, 1, paInt16, 2 * period_ms / 1000.0, nullptr};
        const PaStreamParameters* in = kind_ == devar_audio_capture ? &parameters : nullptr;
        const PaStreamParameters* out = kind_ == devar_audio_playback ? &parameters : nullptr;
        // When the card refuses the engine's rate, its own default is used, and the owner of the
        // stream resamples to or from rate().
        if (loaded().Pa_IsFormatSupported(in, out, rate_) != paFormatIsSupported) {
            rate_ = static_cast<int>(loaded().Pa_GetDeviceInfo(index)->defaultSampleRate);
        }
        // The queue must exist before the stream starts, since the callback uses it from then on.
        // It can be sized only now that the rate is settled.
        queue_.emplace(samples_in(2 * longest_queue_ms, rate_));
        const unsigned long period = samples_in(period_ms, rate_);
        return loaded().Pa_OpenStream(&stream_, in, out, rate_, period, paClipOff, on_period, this) == paNoError &&
               loaded().Pa_StartStream(stream_) == paNoError;
    }

    void close() {
        // Null when no device matched or the stream could not be opened; Pa_Initialize still has
        // to be balanced then. Stopping comes first, so that no callback is left using this object
        // when its members go.
        if (stream_ != nullptr) {
            loaded().Pa_StopStream(stream_);
            loaded().Pa_CloseStream(stream_);
        }
        loaded().Pa_Terminate();
    }

    static int on_period(const void* in, void* out, unsigned long count, const PaStreamCallbackTimeInfo*,
                         PaStreamCallbackFlags, void* user) {
        snd_lib_error_set_local([](auto...) {});  // Or every underrun that this thread mends would be printed.
        auto& self = *static_cast<stream*>(user);
        if (in != nullptr) self.put({static_cast<const std::int16_t*>(in), count});
        if (out != nullptr) self.take({static_cast<std::int16_t*>(out), count});
        return paContinue;
    }

    devar_audio_device_kind kind_;
    int rate_ = sample_rate;
    std::optional<sample_ring> queue_;
    bool flowing_ = false;
    PaStream* stream_ = nullptr;
};

// Takes whole 20 ms periods at the card's rate and keeps what a read leaves over in converted_. If
// reads are 10 ms long, one converts a period and the next is served from the remainder. stream_
// must stay the first member, as the others are sized from its rate.
class microphone final : public sound_input {
public:
    explicit microphone(const std::string& name)
        : stream_(devar_audio_capture, name),
          period_(samples_in(period_ms, stream_.rate())),
          resampler_(stream_.rate(), sample_rate, period_.size()) {}

    bool read(std::span<std::int16_t> samples) override {
        for (std::size_t filled = converted_.pop(samples); filled < samples.size();) {
            stream_.take(period_);
            converted_.push(resampler_.convert(period_));
            filled += converted_.pop(samples.subspan(filled));
        }
        return stream_.running();
    }

private:
    stream stream_;
    std::vector<std::int16_t> period_;
    resampler resampler_;
    sample_ring converted_{samples_in(2 * period_ms, sample_rate)};
};

class speaker final : public sound_output {
public:
    explicit speaker(const std::string& name)
        : stream_(devar_audio_playback, name), resampler_(sample_rate, stream_.rate(), period_) {}

    bool write(std::span<const std::int16_t> samples) override {
        // The resampler is built for at most one period of input, so longer writes are cut up: 50
        // ms goes through as 20, 20 and 10.
        for (std::size_t done = 0; done < samples.size(); done += period_) {
            stream_.put(resampler_.convert(samples.subspan(done, std::min(period_, samples.size() - done))));
        }
        return stream_.running();
    }

private:
    // Must stay above resampler_, whose initialiser reads it.
    const std::size_t period_ = samples_in(period_ms, sample_rate);
    stream stream_;
    resampler resampler_;
};

template <class Device>
std::unique_ptr<Device> try_open(const std::string& name) {
    try {
        return std::make_unique<Device>(name);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

}  // namespace

std::vector<sound_device> devices(devar_audio_device_kind kind) {
    // A scan takes long and callers walk the devices one by one, so its result is kept for a moment.
    static std::vector<sound_device> known;
    static std::optional<std::chrono::steady_clock::time_point> scanned;
    // Also guards the two statics above, so it must be held before they are looked at.
    const library_scope scope;
    if (!scanned || std::chrono::steady_clock::now() - *scanned > scan_lifetime) {
        known.clear();
        if (scope.system() != nullptr && scope.system()->Pa_Initialize() == paNoError) {
            known = list_devices();
            scope.system()->Pa_Terminate();
        }
        // Stamped after the scan, so that a slow one does not use up its own lifetime. A failed
        // scan is kept as an empty list for just as long.
        scanned = std::chrono::steady_clock::now();
    }
    // A copy, because the kept list holds both kinds and must not be changed by the filter or by
    // the default chosen below.
    std::vector<sound_device> found = known;
    std::erase_if(found, [kind](const sound_device& device) { return device.kind != kind; });
    if (!found.empty() && std::ranges::none_of(found, &sound_device::is_default)) found.front().is_default = true;
    return found;
}

std::unique_ptr<sound_input> open_input(const std::string& name) { return try_open<microphone>(name); }

std::unique_ptr<sound_output> open_output(const std::string& name) { return try_open<speaker>(name); }

}  // namespace devar::sound_card
