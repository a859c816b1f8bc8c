#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace devar {

/// A fixed-size queue of samples. One thread may push while another pops; neither blocks nor allocates.
class sample_ring {
public:
    explicit sample_ring(std::size_t capacity) : samples_(capacity) {}

    std::size_t size() const {
        return pushed_.load(std::memory_order_acquire) - popped_.load(std::memory_order_acquire);
    }

    /// Appends what fits and drops the rest.
    void push(std::span<const std::int16_t> in) {
        in = in.first(std::min(in.size(), samples_.size() - size()));
        const std::size_t position = pushed_.load(std::memory_order_relaxed);
        const std::size_t start = position % samples_.size();
        const std::size_t before_wrap = std::min(in.size(), samples_.size() - start);
        std::copy_n(in.data(), before_wrap, samples_.data() + start);
        std::copy_n(in.data() + before_wrap, in.size() - before_wrap, samples_.data());
        pushed_.store(position + in.size(), std::memory_order_release);
    }

    /// Fills `out`, with silence after the last queued sample, and returns how many samples were real.
    std::size_t pop(std::span<std::int16_t> out) {
        const std::size_t count = std::min(out.size(), size());
        const std::size_t start = popped_.load(std::memory_order_relaxed) % samples_.size();
        const std::size_t before_wrap = std::min(count, samples_.size() - start);
        std::copy_n(samples_.data() + start, before_wrap, out.data());
        std::copy_n(samples_.data(), count - before_wrap, out.data() + before_wrap);
        std::fill_n(out.data() + count, out.size() - count, std::int16_t{0});
        popped_.fetch_add(count, std::memory_order_release);
        return count;
    }

    /// Drops the oldest samples until at most `count` are left. Belongs to the popping side.
    void trim_to(std::size_t count) {
        if (const std::size_t queued = size(); queued > count) {
            popped_.fetch_add(queued - count, std::memory_order_release);
        }
    }

private:
    std::vector<std::int16_t> samples_;
    std::atomic<std::size_t> pushed_{0};
    std::atomic<std::size_t> popped_{0};
};

}  // namespace devar
