/*
 * Reads a sound file of any accepted rate and channel count as mono 16-bit samples at the engine's
 * rate. Each block is decoded as floats, averaged to one channel, resampled and queued, and reads
 * drain that queue across block borders. A file that could not be opened or has an unsuitable
 * format yields no reader.
 */
#include "devar/sound_file.h"

#include "devar/sound_stream.h"

#include <cmath>
#include <numeric>

namespace devar {
namespace {

constexpr std::size_t block_frames = 512;
constexpr int lowest_rate = 4000;
constexpr int highest_rate = 192000;
constexpr int most_channels = 8;
// The lowest rate grows most in conversion, so this bounds each block's output. One block's room
// is enough, because read() decodes another only after emptying the queue.
constexpr std::size_t longest_converted_block = block_frames * sample_rate / lowest_rate + 2;

std::int16_t to_sample(float value) {
    // Files of floating-point samples may hold anything, not-a-number included.
    return std::isnan(value) ? std::int16_t{0} : static_cast<std::int16_t>(std::clamp(value, -1.0F, 1.0F) * INT16_MAX);
}

}  // namespace

std::unique_ptr<sound_file_reader> sound_file_reader::create(sound_file file, const SF_INFO& format) {
    if (!file || format.samplerate < lowest_rate || format.samplerate > highest_rate) return nullptr;
    if (format.channels < 1 || format.channels > most_channels) return nullptr;
    return std::unique_ptr<sound_file_reader>(new sound_file_reader(std::move(file), format));
}

sound_file_reader::sound_file_reader(sound_file file, const SF_INFO& format)
    : file_(std::move(file)),
      channels_(static_cast<std::size_t>(format.channels)),
      block_(block_frames * channels_),
      mono_(block_frames),
      resampler_(format.samplerate, sample_rate, block_frames),
      decoded_(longest_converted_block) {}

std::size_t sound_file_reader::read(std::span<std::int16_t> out) {
    std::size_t filled = decoded_.pop(out);
    while (filled < out.size() && decode_block()) filled += decoded_.pop(out.subspan(filled));
    return filled;
}

void sound_file_reader::rewind() { sf_seek(file_.get(), 0, SEEK_SET); }

bool sound_file_reader::failed() const { return sf_error(file_.get()) != SF_ERR_NO_ERROR; }

bool sound_file_reader::decode_block() {
    const sf_count_t read = sf_readf_float(file_.get(), block_.data(), block_frames);
    // Zero is the end of the file and also what an error may give; failed() tells them apart.
    if (read <= 0) return false;
    const auto frames = static_cast<std::size_t>(read);
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = &block_[i * channels_];
        // Stereo 0.5 and -0.1 average to 0.2, which becomes 6553.
        mono_[i] = to_sample(std::accumulate(frame, frame + channels_, 0.0F) / static_cast<float>(channels_));
    }
    decoded_.push(resampler_.convert({mono_.data(), frames}));
    return true;
}

}  // namespace devar
