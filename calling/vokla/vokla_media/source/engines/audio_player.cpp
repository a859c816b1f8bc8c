#include "vokla_media/engines/audio_player.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "quib/exception.h"
#include "quib/rtttl.h"
#include "quib/text.h"
#include "vokla_media/engines/player.h"
#include "vokla_types/util.h"

namespace vokla {
namespace {

template <class Player>
class file_player final : public file_player_base {
public:
    file_player(const engines::audio::channel& channel, const std::string& path, bool repeat,
                engines::event_function callback)
        : file_player_base(std::move(callback)), channel_(channel.handle()), file_(path, std::ios::binary) {
        if (!file_)
            quib::error_site(logger("vokla::file_player::file_player"))
                .raise("unable to open the wav file: [%s]", path.c_str());
        // The thread comes last: were `play` to throw after it, nothing would wake it to be joined.
        play();
        if (repeat) repeat_thread_.emplace([this] { repeat_loop(); });
    }

    ~file_player() override {
        stop_ = true;
        pass_ended_.set();
        repeat_thread_.reset();
        current_.reset();
    }

private:
    void play() {
        current_.reset();
        current_.emplace(channel_, file_, [this](int code, medra_event* record) { on_player_event(code, record); });
        current_->start();
    }

    void on_player_event(int code, medra_event* record) {
        if (callback_) callback_(code, record);
        if (code == medra_code_pin_error) stop_ = true;
        if (code == medra_code_pin_error || code == medra_audio_play_finished) pass_ended_.set();
    }

    void repeat_loop() {
        quib::guarded(logger("vokla::file_player::repeat_loop"), [this] {
            while (pass_ended_.wait() && !stop_) play();
        });
    }

    const engines::audio::channel channel_;
    std::ifstream file_;
    std::atomic<bool> stop_ = false;
    quib::sys::event pass_ended_;
    std::optional<Player> current_;
    std::optional<quib::sys::thread_functor> repeat_thread_;
};

}  // namespace

std::shared_ptr<file_player_base> create_file_player(const engines::audio::channel& channel, const std::string& path,
                                                     bool repeat, engines::event_function callback) {
    if (to_lower_copy(quib::path::get_extension(path)) == ".mp3") {
        return std::make_shared<file_player<engines::audio::mp3_player>>(channel, path, repeat, std::move(callback));
    }
    return std::make_shared<file_player<engines::audio::wav_player>>(channel, path, repeat, std::move(callback));
}

audio_player::audio_player(const device_info& device, const std::string& path, bool repeat,
                           engines::event_function callback)
    : device_(create_devar_audio_device(device, false)),
      channel_({.playback = {medra_given_device, device_->handle()}, .capture = {medra_no_device}}) {
    medra_audio_start(channel_.handle());
    try {
        player_ = create_file_player(channel_, path, repeat, std::move(callback));
    } catch (const std::exception&) {
        medra_audio_stop(channel_.handle());
        throw;
    }
}

audio_player::~audio_player() {
    player_.reset();
    medra_audio_stop(channel_.handle());
}

class rtttl_player::performance {
public:
    performance(std::string melody, bool repeat) {
        medra_audio_start(channel_.handle());
        player_.emplace(std::move(melody), repeat,
                        [this](int hertz, quib::sys::milliseconds length) { return beep(hertz, length); });
    }
    /// Cuts the sounding note short; the player then stops as it is destroyed.
    ~performance() { ending_.set(); }

private:
    bool beep(int hertz, quib::sys::milliseconds length) {
        if (!medra_audio_play_tone(channel_.handle(), hertz, static_cast<std::int32_t>(length.count()))) return false;
        ending_.wait(length);
        return true;
    }

    engines::audio::channel channel_{engines::audio::channel_params{.capture = {medra_no_device}}};
    quib::sys::event ending_{quib::sys::event::manual_reset};
    std::optional<quib::rtttl::threaded_player> player_;
};

rtttl_player::rtttl_player(const std::string& path, bool repeat) {
    const std::ifstream file(path);
    if (!file) return;
    std::ostringstream melody;
    melody << file.rdbuf();
    performance_ = std::make_unique<performance>(melody.str(), repeat);
}

rtttl_player::~rtttl_player() = default;

}  // namespace vokla
