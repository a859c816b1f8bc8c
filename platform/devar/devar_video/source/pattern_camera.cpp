#include <algorithm>
#include <array>
#include <chrono>

#include "cameras.h"

namespace devar {
namespace {

using frame_period = std::chrono::duration<std::int64_t, std::ratio<1, 30>>;

/// Y, U and V of white, yellow, cyan, green, magenta, red, blue and black.
constexpr std::array<std::array<std::uint8_t, 3>, 8> bar_colours{{
    {235, 128, 128},
    {210, 16, 146},
    {170, 166, 16},
    {145, 54, 34},
    {106, 202, 222},
    {81, 90, 240},
    {41, 240, 110},
    {16, 128, 128},
}};
constexpr int pixels_per_frame = 2;
constexpr int tiles_height = capture_height / 3;
constexpr int tile_size = 6;
constexpr std::uint8_t no_colour = 128;
/// 2^32 divided by the golden ratio: Knuth's multiplicative hash, which scatters neighbouring tiles far apart.
constexpr std::uint32_t golden_multiplier = 2654435761U;

/// Shades in no order give an encoder about as much to do as a real scene.
std::uint8_t tile_shade(int x, int y) {
    const auto tile = static_cast<std::uint32_t>(x / tile_size + y * capture_width);
    return static_cast<std::uint8_t>(64 + (tile * tile * golden_multiplier >> 25));
}

/// Colour bars that drift to the left, above grey tiles that drift the other way.
void draw(picture& out, std::int64_t frame) {
    out.resize(capture_width, capture_height);
    const int shift = static_cast<int>(frame * pixels_per_frame % capture_width);
    for (int index = 0; index < picture::plane_count; ++index) {
        const int scale = index == 0 ? 1 : 2;
        const int width = out.stride(index);
        const int bar_rows = (capture_height - tiles_height) / scale;
        std::uint8_t* const top = out.plane(index);
        for (int x = 0; x < width; ++x) {
            top[x] = bar_colours[(x * scale + shift) % capture_width * bar_colours.size() / capture_width][index];
        }
        for (int row = 1; row < bar_rows; ++row) std::copy_n(top, width, top + row * width);
        if (index != 0) std::fill_n(top + bar_rows * width, tiles_height / scale * width, no_colour);
    }

    std::uint8_t* row = out.plane(0) + (capture_height - tiles_height) * capture_width;
    for (int y = 0; y < tiles_height; y += tile_size) {
        for (int x = 0; x < capture_width; ++x) row[x] = tile_shade((x + capture_width - shift) % capture_width, y);
        for (int copy = 1; copy < tile_size; ++copy) std::copy_n(row, capture_width, row + copy * capture_width);
        row += tile_size * capture_width;
    }
}

class pattern_stream final : public camera_stream {
public:
    result read(picture& out) override {
        const auto frame = std::chrono::floor<frame_period>(std::chrono::steady_clock::now() - opened_).count();
        if (frame == last_frame_) return result::nothing_new;
        draw(out, last_frame_ = frame);
        return result::new_picture;
    }

    std::chrono::steady_clock::time_point next_due() const override {
        return opened_ + std::chrono::ceil<std::chrono::microseconds>(frame_period(last_frame_ + 1));
    }

private:
    std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
    std::int64_t last_frame_ = -1;
};

struct pattern final : camera {
    std::unique_ptr<camera_stream> open() const override { return std::make_unique<pattern_stream>(); }
};

}  // namespace

listed_camera pattern_camera() { return {"pattern", "Moving test pattern", std::make_shared<pattern>()}; }

}  // namespace devar
