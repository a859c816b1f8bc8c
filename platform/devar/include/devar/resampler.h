#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace devar {

/// Converts a continuous mono signal from one rate to another; equal rates cost nothing.
class resampler {
public:
    /// `longest_input` is the most samples that one call to `convert` is given.
    resampler(int from_rate, int to_rate, std::size_t longest_input);

    /// The converted samples, valid until the next call and as long as `in` is.
    std::span<const std::int16_t> convert(std::span<const std::int16_t> in);

private:
    std::unique_ptr<SpeexResamplerState_, void (*)(SpeexResamplerState_*)> state_;
    std::vector<std::int16_t> out_;
};

}  // namespace devar
