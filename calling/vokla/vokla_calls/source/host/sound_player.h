#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "quib/text.h"
#include "vokla_media/engines/player.h"
#include "vokla_types/util.h"

namespace vokla {

/// Plays a file to the peer, from its construction on: as WAV when its name ends in ".wav", else as MP3. A file that
/// does not open plays nothing.
class sound_player {
public:
    sound_player(const engines::audio::channel& channel, const std::string& path, float volume, std::int32_t option,
                 engines::event_function callback)
        : file_(path, std::ios::binary) {
        if (!file_) return;
        if (to_lower_copy(quib::path::get_extension(path)) == ".wav") {
            player_ = std::make_unique<engines::audio::wav_player>(channel, file_, std::move(callback), volume, true);
        } else {
            player_ =
                std::make_unique<engines::audio::mp3_player>(channel, file_, std::move(callback), option, volume, true);
        }
        player_->start();
    }

    /// Whether the file opened, so that it plays.
    bool opened() const { return player_ != nullptr; }

    void set_volume(float volume) {
        if (player_) player_->set_volume_scale(volume);
    }

private:
    std::ifstream file_;
    std::unique_ptr<engines::audio::player> player_;
};

}  // namespace vokla
