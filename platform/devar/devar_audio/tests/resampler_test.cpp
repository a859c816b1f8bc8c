#include "devar/resampler.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace devar {
namespace {

constexpr double amplitude = 8192;
constexpr std::size_t longest_input = 320;

std::vector<std::int16_t> sine(double frequency_hz, int rate, double seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency_hz * static_cast<double>(i) / rate)));
    return samples;
}

/// Converts `in` in pieces whose lengths go round `pieces`.
std::vector<std::int16_t> convert(int from, int to, const std::vector<std::int16_t>& in,
                                  const std::vector<std::size_t>& pieces = {longest_input}) {
    resampler converter(from, to, longest_input);
    std::vector<std::int16_t> out;
    for (std::size_t done = 0, next = 0; done < in.size(); next = (next + 1) % pieces.size()) {
        const std::size_t length = std::min(pieces[next], in.size() - done);
        const auto converted = converter.convert({in.data() + done, length});
        out.insert(out.end(), converted.begin(), converted.end());
        done += length;
    }
    return out;
}

double rms(const std::vector<std::int16_t>& samples, std::size_t from) {
    double energy = 0;
    for (std::size_t i = from; i < samples.size(); ++i) energy += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(energy / static_cast<double>(samples.size() - from));
}

// The rates that a half-band filter converts: a tone in the band comes out as the same tone, 33 samples of the higher
// rate late, within the rounding, however the input is cut up; one above the lower rate's band does not fold over.
TEST(Resampler, HalvingAndDoublingKeepTheBandAndFoldNothingOver) {
    const struct { int from, to; } cases[] = {{16000, 8000}, {8000, 16000}, {32000, 16000}, {16000, 32000}};
    for (const auto& each : cases) {
        SCOPED_TRACE(std::to_string(each.from) + " to " + std::to_string(each.to));
        const int lower = std::min(each.from, each.to);
        const double delay_s = 33.0 / std::max(each.from, each.to);
        for (const double share_of_lower_rate : {0.0375, 0.125, 0.375, 0.42}) {
            const double frequency_hz = share_of_lower_rate * lower;
            SCOPED_TRACE(frequency_hz);
            const auto in = sine(frequency_hz, each.from, 0.5);
            const auto out = convert(each.from, each.to, in);
            ASSERT_EQ(out.size(), in.size() * each.to / each.from);
            EXPECT_EQ(convert(each.from, each.to, in, {1, 37, 320, 160, 319}), out);

            double largest_error = 0;
            for (std::size_t i = 100; i < out.size(); ++i) {
                const double time_s = static_cast<double>(i) / each.to - delay_s;
                const double expected = amplitude * std::sin(2 * std::numbers::pi * frequency_hz * time_s);
                largest_error = std::max(largest_error, std::abs(out[i] - expected));
            }
            EXPECT_LT(largest_error, 4);
        }
        if (each.from > each.to) {
            // 5 kHz would come out of a 16 kHz to 8 kHz converter as 3 kHz; the filter takes it 70 dB down or more.
            EXPECT_LT(rms(convert(each.from, each.to, sine(0.625 * lower, each.from, 0.5)), 100),
                      amplitude * std::pow(10, -70 / 20.0));
        }
    }
}

TEST(Resampler, OtherRatesStillConvertAndEqualRatesPassUnchanged) {
    const auto in = sine(1000, 16000, 0.5);
    const auto out = convert(16000, 44100, in);
    EXPECT_NEAR(static_cast<double>(out.size()), in.size() * 44100.0 / 16000, 50);
    EXPECT_NEAR(rms(out, 1000), amplitude / std::sqrt(2), amplitude / 100);
    EXPECT_EQ(convert(16000, 16000, in), in);
}

}  // namespace
}  // namespace devar
