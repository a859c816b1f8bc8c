/*
 * Compares I420 pictures by brightness, reads them from Y4M files, and runs a private X server
 * with one window whose pixels can be read back. The window's members depend on each other in
 * order: the server reports its display number, DISPLAY is set to it, and only then does the
 * connection open. Requests that change the window end in `XSync`, so the server has handled them
 * when the method returns.
 */
#include "test_media/pictures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "test_support/waiting.h"

namespace test_media {
namespace {

/// The server writes the number that it has chosen on a line of its own, once it is ready.
std::string await_display(const test_support::child_process& server) {
    std::string number;
    const bool ready = test_support::eventually([&] {
        // The added newline lets a number on the very first line pass the same test as any other.
        // For "12" and a newline, `start` is 1 and `end` is 3; a half-written "1" has no newline
        // after it yet and is refused.
        const std::string output = '\n' + server.output();
        const std::size_t end = output.find_last_of("0123456789") + 1;
        const std::size_t start = output.find_last_not_of("0123456789", end - 1) + 1;
        if (end == 0 || output[end] != '\n' || output[start - 1] != '\n') return false;
        number = output.substr(start, end - start);
        return true;
    });
    if (!ready) throw std::runtime_error("Xvfb did not start: " + server.output());
    return ':' + number;
}

}  // namespace

// Looks at every third pixel of every third row of `copy`, and only at the Y plane, which comes
// first in I420. Identical pictures give a finite value, since the error counts as at least 1:
// 64x48 has 352 samples, which makes about 73.6 dB.
double psnr(const image& original, const image& copy) {
    constexpr int sampling_step = 3;
    double error = 0;
    int count = 0;
    for (int y = 0; y < copy.height; y += sampling_step) {
        // The division has to come before the multiplication by the width, so that the offset is
        // the start of a row. Row 3 of a copy 90 high maps to row 6 of an original 180 high.
        const std::uint8_t* const theirs = &original.bytes[y * original.height / copy.height * original.width];
        const std::uint8_t* const ours = &copy.bytes[y * copy.width];
        for (int x = 0; x < copy.width; x += sampling_step, ++count) {
            const int difference = ours[x] - theirs[x * original.width / copy.width];
            error += difference * difference;
        }
    }
    return 10 * std::log10(255.0 * 255.0 * count / std::max(error, 1.0));
}

double best_psnr(const std::vector<image>& originals, const image& copy) {
    // Also the result when there are no originals.
    double best = 0;
    for (const image& original : originals) best = std::max(best, psnr(original, copy));
    return best;
}

std::vector<image> read_y4m(const std::string& path) {
    constexpr std::string_view frame_mark = "FRAME\n";
    const std::string file = test_support::read_file(path);
    int width = 0, height = 0;
    // The width and height must follow the signature directly, in that order; any other header
    // yields no frames.
    if (std::sscanf(file.substr(0, file.find('\n')).c_str(), "YUV4MPEG2 W%d H%d", &width, &height) != 2) return {};

    std::vector<image> frames;
    const auto size = static_cast<std::size_t>(width * height * 3 / 2);
    std::string_view rest = std::string_view(file).substr(file.find('\n') + 1);
    // A frame cut off at the end is dropped, and a frame line with parameters ends the reading. At
    // 64x48 a frame takes 4608 bytes.
    for (; rest.starts_with(frame_mark) && rest.size() >= frame_mark.size() + size; rest.remove_prefix(size)) {
        rest.remove_prefix(frame_mark.size());
        const auto* const start = reinterpret_cast<const std::uint8_t*>(rest.data());
        frames.push_back({width, height, {start, start + size}});
    }
    return frames;
}

struct test_window::connection {
    ~connection() {
        // Opening fails with a null display, which `XCloseDisplay` must not get.
        if (display != nullptr) XCloseDisplay(display);
    }

    Display* display = XOpenDisplay(nullptr);
};

// Xlib reaches the server through its abstract socket, which goes with it, as no file in /tmp/.X11-unix would.
test_window::test_window(int width, int height)
    : server_({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-nolisten", "unix", "-noreset", "-extension", "GLX",
               "-screen", "0", "640x480x24"}),
      display_("DISPLAY", await_display(server_)),
      connection_(std::make_unique<connection>()),
      width_(width) {
    Display* const display = connection_->display;
    if (display == nullptr) throw std::runtime_error("cannot connect to Xvfb");
    id_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, id_);
    XSync(display, False);
}

// Defined here because `unique_ptr` needs the complete `connection` to delete it.
test_window::~test_window() = default;

std::vector<std::uint32_t> test_window::row(int y) const {
    // X refuses to read outside the screen, so the window must fit into 640x480 and still exist.
    XImage* const shown = XGetImage(connection_->display, id_, 0, y, width_, 1, AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;
    pixels.reserve(width_);
    for (int x = 0; x < width_; ++x) pixels.push_back(XGetPixel(shown, x, 0) & 0xFFFFFF);
    XDestroyImage(shown);
    return pixels;
}

bool test_window::shows_bars(int y) const {
    // The top two bits of each channel allow for lossy colours: 0xEB1005 masks to 0xC00000 and
    // counts as red.
    constexpr std::uint32_t leading_bits = 0xC0C0C0;
    const auto pixels = row(y);
    return std::ranges::all_of(
        std::initializer_list<std::uint32_t>{0xC00000, 0x00C000, 0x0000C0}, [&](std::uint32_t colour) {
            return std::ranges::any_of(pixels, [&](std::uint32_t pixel) { return (pixel & leading_bits) == colour; });
        });
}

void test_window::clear() {
    XClearWindow(connection_->display, id_);
    XSync(connection_->display, False);
}

// `id_` keeps the old value, but `row` and `clear` must not be called any more: Xlib's default
// error handler ends the program.
void test_window::destroy() {
    XDestroyWindow(connection_->display, id_);
    XSync(connection_->display, False);
}

}  // namespace test_media
