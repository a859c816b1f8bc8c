// Collecting and judging pictures, and a display to draw them on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_support/process.h"

namespace test_media {

struct image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    bool operator==(const image&) const = default;
};

/// How well the brightness of `copy` matches that of `original`, in dB. Both are I420; their sizes may differ.
double psnr(const image& original, const image& copy);
/// The same against the original that matches best.
double best_psnr(const std::vector<image>& originals, const image& copy);

/// The whole frames of a Y4M file, as I420.
std::vector<image> read_y4m(const std::string& path);

/// A window on an X server of its own, to which DISPLAY points meanwhile. Make it while no other thread runs.
class test_window {
public:
    test_window(int width, int height);
    ~test_window();

    std::uintptr_t id() const { return id_; }
    /// One row of what the window shows, as 0xRRGGBB.
    std::vector<std::uint32_t> row(int y) const;
    /// Whether that row has all the primary colours of the test pattern's bars.
    bool shows_bars(int y) const;
    void clear();
    void destroy();

private:
    struct connection;

    test_support::child_process server_;
    test_support::scoped_variable display_;
    std::unique_ptr<connection> connection_;
    int width_;
    std::uintptr_t id_;
};

}  // namespace test_media
