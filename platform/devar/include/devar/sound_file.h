#pragma once

#include "devar/resampler.h"
#include "devar/sample_ring.h"

#include <sndfile.h>

#include <memory>
#include <span>
#include <vector>

namespace devar {

struct sound_file_closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using sound_file = std::unique_ptr<SNDFILE, sound_file_closer>;

/// Reads a sound file of any rate and channel count as mono at `devar::sample_rate`.
class sound_file_reader {
public:
    /// Null when `file` is null or its rate or channel count is absurd.
    static std::unique_ptr<sound_file_reader> create(sound_file file, const SF_INFO& format);

    /// Fills `out`, with silence after the end, and returns how many samples came from the file.
    std::size_t read(std::span<std::int16_t> out);
    void rewind();
    bool failed() const;

private:
    sound_file_reader(sound_file file, const SF_INFO& format);
    bool decode_block();

    sound_file file_;
    std::size_t channels_;
    std::vector<float> block_;
    std::vector<std::int16_t> mono_;
    resampler resampler_;
    sample_ring decoded_;
};

}  // namespace devar
