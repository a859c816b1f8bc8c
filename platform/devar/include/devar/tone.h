#pragma once

#include "devar/sound_stream.h"

#include <cmath>
#include <numbers>

namespace devar {

/// An endless sine wave at a quarter of full scale.
class tone final : public sound_input {
public:
    explicit tone(double frequency_hz) : step_(2 * std::numbers::pi * frequency_hz / sample_rate) {}

    bool read(std::span<std::int16_t> samples) override {
        // Each sample follows from the two before it, which spares a sine per sample.
        const double factor = 2 * std::cos(step_);
        double previous = amplitude * std::sin(phase_ - step_);
        double current = amplitude * std::sin(phase_);
        for (std::int16_t& sample : samples) {
            sample = static_cast<std::int16_t>(current);
            const double next = factor * current - previous;
            previous = current;
            current = next;
        }
        phase_ = std::fmod(phase_ + step_ * static_cast<double>(samples.size()), 2 * std::numbers::pi);
        return true;
    }

private:
    static constexpr double amplitude = 8192;

    double step_;
    double phase_ = 0;
};

}  // namespace devar
