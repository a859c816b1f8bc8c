// Players of sound files. Each starts as it is constructed and stops as it is destroyed.
#pragma once

#include <memory>
#include <string>

#include "vokla_media/engines/audio_pins.h"
#include "vokla_media/engines/devices.h"

namespace vokla {

class file_player_base {
public:
    virtual ~file_player_base() = default;

protected:
    explicit file_player_base(engines::event_function callback) : callback_(std::move(callback)) {}

    engines::event_function callback_;
};

/// Plays a file on the channel's speaker: as MP3 when its name ends in ".mp3", else as WAV. With `repeat` it goes on
/// until an error. `callback`, which may be empty, gets the events of every pass. Throws when it cannot start.
std::shared_ptr<file_player_base> create_file_player(const engines::audio::channel& channel, const std::string& path,
                                                     bool repeat, engines::event_function callback);

/// A file player with a device and a channel of its own, for ringing.
class audio_player {
public:
    audio_player(const device_info& device, const std::string& path, bool repeat,
                 engines::event_function callback = {});
    ~audio_player();

private:
    std::shared_ptr<engines::audio::device> device_;
    engines::audio::channel channel_;
    std::shared_ptr<file_player_base> player_;
};

/// Plays an RTTTL melody on the default speaker. A missing file is silent; a bad header raises.
class rtttl_player {
public:
    rtttl_player(const std::string& path, bool repeat);
    ~rtttl_player();

private:
    class performance;

    std::unique_ptr<performance> performance_;
};

}  // namespace vokla
