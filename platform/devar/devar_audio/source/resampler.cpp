#include "devar/resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>

namespace devar {
namespace {

// The half-band filter: every other tap is zero, the middle one is a half and the rest come in equal pairs around it.
// These pairs keep the band up to 0.85 of the lower rate's Nyquist frequency within 0.002 dB and take more than
// 75 dB off from 1.15 of it, so only the band just around that frequency folds over, and that only faintly.
constexpr std::size_t tap_pairs = 17;
/// The input that one output of the halving filter spans, and the middle of that.
constexpr std::size_t halving_span = 4 * tap_pairs - 1;
constexpr std::size_t halving_middle = 2 * tap_pairs - 1;
/// The lower-rate input that a pair of outputs of the doubling filter spans.
constexpr std::size_t doubling_span = 2 * tap_pairs;
constexpr double kaiser_beta = 7.86;
constexpr std::size_t sum_block = 8;

/// The modified Bessel function of the first kind and order zero, for the Kaiser window.
double bessel_i0(double x) {
    double sum = 1;
    double term = 1;
    for (int k = 1; term > sum * 1e-12; ++k) {
        term *= x * x / (4.0 * k * k);
        sum += term;
    }
    return sum;
}

/// The taps at an odd distance 1, 3, 5… from the middle: a windowed sinc cut off at a quarter of the higher rate,
/// scaled so that a steady signal passes unchanged.
std::array<float, tap_pairs> design_taps() {
    std::array<double, tap_pairs> taps{};
    double sum = 0;
    for (std::size_t k = 0; k < tap_pairs; ++k) {
        const double distance = 2.0 * static_cast<double>(k) + 1;
        const double sinc = std::sin(std::numbers::pi * distance / 2) / (std::numbers::pi * distance);
        const double position = distance / static_cast<double>(halving_middle);
        taps[k] = sinc * bessel_i0(kaiser_beta * std::sqrt(1 - position * position)) / bessel_i0(kaiser_beta);
        sum += taps[k];
    }
    std::array<float, tap_pairs> scaled{};
    for (std::size_t k = 0; k < tap_pairs; ++k) scaled[k] = static_cast<float>(taps[k] * 0.25 / sum);
    return scaled;
}

const std::array<float, tap_pairs>& half_band_taps() {
    static const std::array<float, tap_pairs> taps = design_taps();
    return taps;
}

std::int16_t to_sample(float value) {
    return static_cast<std::int16_t>(
        std::clamp(value + (value < 0 ? -0.5F : 0.5F), float{INT16_MIN}, float{INT16_MAX}));
}

}  // namespace

resampler::resampler(int from_rate, int to_rate, std::size_t longest_input)
    : longest_input_(longest_input), state_(nullptr, speex_resampler_destroy) {
    if (from_rate == to_rate) return;
    if (from_rate == 2 * to_rate || to_rate == 2 * from_rate) {
        method_ = from_rate > to_rate ? method::halve : method::twice;
        // Silence before the first sample, so that every call gives as much as the ratio says.
        if (method_ == method::halve) {
            kept_ = halving_span - 1;
            history_.resize((kept_ + longest_input) / 2 + 1);
            odd_history_.resize(history_.size());
            out_.resize(longest_input / 2 + 1);
        } else {
            kept_ = doubling_span - 1;
            history_.resize(kept_ + longest_input);
            out_.resize(2 * longest_input);
        }
        sums_.resize(out_.size());
        half_band_taps();  // Designed now rather than in the first call.
        return;
    }
    method_ = method::general;
    const auto from = static_cast<spx_uint32_t>(from_rate);
    const auto to = static_cast<spx_uint32_t>(to_rate);
    state_.reset(speex_resampler_init(1, from, to, SPEEX_RESAMPLER_QUALITY_VOIP, nullptr));
    if (!state_) throw std::bad_alloc();
    out_.resize(longest_input * to / from + 2);
}

std::span<const std::int16_t> resampler::convert(std::span<const std::int16_t> in) {
    switch (method_) {
        case method::copy: return in;
        case method::halve: return halve(in.first(std::min(in.size(), longest_input_)));
        case method::twice: return twice(in.first(std::min(in.size(), longest_input_)));
        case method::general: return general(in);
    }
    return in;
}

std::span<const std::int16_t> resampler::halve(std::span<const std::int16_t> in) {
    // The input is kept split into its even and its odd samples: the taps then fall on neighbours.
    float* even = history_.data() + (kept_ + 1) / 2;
    float* odd = odd_history_.data() + kept_ / 2;
    std::size_t i = 0;
    if (kept_ % 2 == 1 && !in.empty()) *odd++ = in[i++];
    for (; i + 1 < in.size(); i += 2) {
        *even++ = in[i];
        *odd++ = in[i + 1];
    }
    if (i < in.size()) *even = in[i];
    const std::size_t available = kept_ + in.size();
    const std::size_t count = available < halving_span ? 0 : (available - halving_span) / 2 + 1;
    // The middle tap of output n falls on the odd sample n + tap_pairs - 1, the others on the even ones around it.
    pair_sums(history_.data() + tap_pairs - 1, history_.data() + tap_pairs, count);
    for (std::size_t n = 0; n < count; ++n) out_[n] = to_sample(sums_[n] + 0.5F * odd_history_[n + tap_pairs - 1]);

    const auto drop = [count, available](std::vector<float>& phase, std::size_t first) {
        const std::size_t left = (available + 1 - first) / 2;
        std::copy_n(phase.begin() + static_cast<std::ptrdiff_t>(count), left - count, phase.begin());
    };
    drop(history_, 0);
    drop(odd_history_, 1);
    kept_ = available - 2 * count;
    return {out_.data(), count};
}

std::span<const std::int16_t> resampler::twice(std::span<const std::int16_t> in) {
    std::copy(in.begin(), in.end(), history_.begin() + static_cast<std::ptrdiff_t>(kept_));
    // The span of the filter ends on the new sample; one output falls on its middle sample, the other halfway before.
    pair_sums(history_.data() + tap_pairs - 1, history_.data() + tap_pairs, in.size());
    for (std::size_t n = 0; n < in.size(); ++n) {
        out_[2 * n] = to_sample(2 * sums_[n]);
        out_[2 * n + 1] = static_cast<std::int16_t>(history_[n + tap_pairs]);
    }
    std::copy(history_.begin() + static_cast<std::ptrdiff_t>(in.size()),
              history_.begin() + static_cast<std::ptrdiff_t>(kept_ + in.size()), history_.begin());
    return {out_.data(), 2 * in.size()};
}

void resampler::pair_sums(const float* before, const float* after, std::size_t count) {
    const auto& taps = half_band_taps();
    std::size_t n = 0;
    // Blocks of a fixed length, which the compiler turns into vector instructions.
    for (; n + sum_block <= count; n += sum_block) {
        std::array<float, sum_block> sum{};
        for (std::size_t k = 0; k < tap_pairs; ++k) {
            const float* const near = before + n - k;
            const float* const far = after + n + k;
            for (std::size_t j = 0; j < sum_block; ++j) sum[j] += taps[k] * (near[j] + far[j]);
        }
        std::copy(sum.begin(), sum.end(), sums_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (; n < count; ++n) {
        float sum = 0;
        for (std::size_t k = 0; k < tap_pairs; ++k) sum += taps[k] * (*(before + n - k) + after[n + k]);
        sums_[n] = sum;
    }
}

std::span<const std::int16_t> resampler::general(std::span<const std::int16_t> in) {
    auto consumed = static_cast<spx_uint32_t>(in.size());
    auto produced = static_cast<spx_uint32_t>(out_.size());
    speex_resampler_process_int(state_.get(), 0, in.data(), &consumed, out_.data(), &produced);
    return {out_.data(), produced};
}

}  // namespace devar
