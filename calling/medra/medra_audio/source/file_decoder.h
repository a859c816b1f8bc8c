#pragma once

#include "devar/sound_file.h"
#include "frame.h"
#include "medra/audio.h"

#include <functional>
#include <vector>

namespace medra::audio_engine {

/// Decodes a WAV or MP3 file whose bytes can only be had in order, holding no more than its head in memory.
class file_decoder {
public:
    /// Fills the buffer and returns the count: 0 at the end of the file, negative after an error.
    using byte_source = std::function<int(char* buffer, int size)>;

    file_decoder(const medra_audio_play_pin_info& info, byte_source source);
    file_decoder(const file_decoder&) = delete;
    file_decoder& operator=(const file_decoder&) = delete;

    /// Reads the header. False when the file is not of the announced format.
    bool open();
    std::chrono::milliseconds duration() const { return duration_; }

    /// Fills `out`, with silence after the end, and returns how many samples came from the file.
    std::size_t read(frame& out) { return reader_->read(out); }
    bool failed() const { return source_failed_ || reader_->failed(); }

private:
    sf_count_t seek(sf_count_t offset, int whence);
    sf_count_t read_bytes(char* out, sf_count_t count);
    void fetch_until(sf_count_t end);
    sf_count_t window_end() const { return window_start_ + std::ssize(window_); }

    medra_audio_file_format format_;
    sf_count_t length_;
    byte_source source_;
    bool source_ended_ = false;
    bool source_failed_ = false;
    std::vector<char> window_;
    sf_count_t window_start_ = 0;
    sf_count_t position_ = 0;
    std::chrono::milliseconds duration_{0};
    std::unique_ptr<devar::sound_file_reader> reader_;
};

}  // namespace medra::audio_engine
