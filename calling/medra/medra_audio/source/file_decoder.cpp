#include "file_decoder.h"

#include "medra_core/callbacks.h"

namespace medra::audio_engine {
namespace {

/// The sound must begin within this many bytes, which leaves room for tags with a cover picture.
constexpr sf_count_t longest_header = 4 << 20;
/// Stands for the length of a file that did not say it: more than a WAV header can describe.
constexpr sf_count_t unknown_length = sf_count_t{1} << 33;
constexpr int fetch_size = 32 << 10;

bool is_format(int found, medra_audio_file_format announced) {
    const int container = found & SF_FORMAT_TYPEMASK;
    if (announced == medra_audio_mp3) return container == SF_FORMAT_MPEG;
    return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
}

file_decoder& self(void* user) { return *static_cast<file_decoder*>(user); }

}  // namespace

file_decoder::file_decoder(const medra_audio_play_pin_info& info, byte_source source)
    : format_(info.format), length_(info.size > 0 ? info.size : unknown_length), source_(std::move(source)) {}

bool file_decoder::open() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return self(user).length_; };
    io.seek = [](sf_count_t offset, int whence, void* user) { return self(user).seek(offset, whence); };
    io.read = [](void* out, sf_count_t count, void* user) {
        return guarded([&] { return self(user).read_bytes(static_cast<char*>(out), count); });
    };
    io.tell = [](void* user) { return self(user).position_; };

    SF_INFO format{};
    devar::sound_file file(sf_open_virtual(&io, SFM_READ, &format, this));
    if (source_failed_ || !is_format(format.format, format_)) return false;
    reader_ = devar::sound_file_reader::create(std::move(file), format);
    if (!reader_) return false;
    const double seconds = static_cast<double>(format.frames) / format.samplerate;
    duration_ = std::chrono::milliseconds(static_cast<int>(std::clamp<double>(seconds * 1000, 0, INT32_MAX)));
    return true;
}

sf_count_t file_decoder::seek(sf_count_t offset, int whence) {
    const sf_count_t origin = whence == SEEK_CUR ? position_ : whence == SEEK_END ? length_ : 0;
    if (offset < -origin || offset > unknown_length) return -1;
    return position_ = origin + offset;
}

sf_count_t file_decoder::read_bytes(char* out, sf_count_t count) {
    if (!reader_ && position_ + count > longest_header) {
        // The library looks for tags behind the sound, where we cannot go and come back. Zeros tell it that there are
        // none, and they also end a header that would go on for ever.
        count = std::clamp<sf_count_t>(length_ - position_, 0, count);
        std::fill_n(out, count, 0);
        position_ += count;
        return count;
    }
    if (position_ < window_start_ || position_ > window_end() + longest_header) return 0;
    fetch_until(position_ + count);
    count = std::clamp<sf_count_t>(window_end() - position_, 0, count);
    if (count > 0) std::copy_n(window_.begin() + (position_ - window_start_), count, out);
    position_ += count;
    return count;
}

void file_decoder::fetch_until(sf_count_t end) {
    while (window_end() < end && !source_ended_) {
        if (reader_) {  // Once the file is open, what has been decoded is not needed again.
            const sf_count_t used = std::min(position_, window_end()) - window_start_;
            window_.erase(window_.begin(), window_.begin() + used);
            window_start_ += used;
        }
        const std::size_t held = window_.size();
        window_.resize(held + fetch_size);
        const int delivered = source_(&window_[held], fetch_size);
        source_failed_ = delivered < 0 || delivered > fetch_size;
        source_ended_ = source_failed_ || delivered == 0;
        window_.resize(held + (source_ended_ ? 0 : static_cast<std::size_t>(delivered)));
    }
}

}  // namespace medra::audio_engine
