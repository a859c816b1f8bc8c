#include "devar/resampler.h"

#include <speex/speex_resampler.h>

#include <new>

namespace devar {

resampler::resampler(int from_rate, int to_rate, std::size_t longest_input) : state_(nullptr, speex_resampler_destroy) {
    if (from_rate == to_rate) return;
    const auto from = static_cast<spx_uint32_t>(from_rate);
    const auto to = static_cast<spx_uint32_t>(to_rate);
    state_.reset(speex_resampler_init(1, from, to, SPEEX_RESAMPLER_QUALITY_VOIP, nullptr));
    if (!state_) throw std::bad_alloc();
    out_.resize(longest_input * to / from + 2);
}

std::span<const std::int16_t> resampler::convert(std::span<const std::int16_t> in) {
    if (!state_) return in;
    auto consumed = static_cast<spx_uint32_t>(in.size());
    auto produced = static_cast<spx_uint32_t>(out_.size());
    speex_resampler_process_int(state_.get(), 0, in.data(), &consumed, out_.data(), &produced);
    return {out_.data(), produced};
}

}  // namespace devar
