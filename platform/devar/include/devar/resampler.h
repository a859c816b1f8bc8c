#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace devar {

/// Converts a continuous mono signal from one rate to another; equal rates cost nothing. Halving or doubling a rate,
/// the engine's usual step to a narrowband codec and back, takes a half-band filter, which costs a fraction of the
/// general converter: its output lags by 33 samples of the higher rate (2 ms at 16 kHz) and is always as long as the
/// ratio gives.
class resampler {
public:
    /// `longest_input` is the most samples that one call to `convert` is given; more are dropped.
    resampler(int from_rate, int to_rate, std::size_t longest_input);

    /// The converted samples, valid until the next call and as long as `in` is.
    std::span<const std::int16_t> convert(std::span<const std::int16_t> in);

private:
    enum class method { copy, halve, twice, general };

    std::span<const std::int16_t> halve(std::span<const std::int16_t> in);
    std::span<const std::int16_t> twice(std::span<const std::int16_t> in);
    std::span<const std::int16_t> general(std::span<const std::int16_t> in);
    /// Fills `sums_[n]` with the sum over the taps' pairs k of `taps[k] * (before[n - k] + after[n + k])`.
    void pair_sums(const float* before, const float* after, std::size_t count);

    method method_ = method::copy;
    std::size_t longest_input_;
    std::unique_ptr<SpeexResamplerState_, void (*)(SpeexResamplerState_*)> state_;
    // For the half-band filter: the input that it still needs, followed by the samples of the current call. Halving
    // keeps the odd samples apart.
    std::vector<float> history_;
    std::vector<float> odd_history_;
    std::size_t kept_ = 0;
    std::vector<float> sums_;
    std::vector<std::int16_t> out_;
};

}  // namespace devar
