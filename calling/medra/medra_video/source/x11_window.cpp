#include <algorithm>
#include <stdexcept>

#include "window.h"

// After the standard headers, since these define min and max as macros.
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#undef min
#undef max

namespace medra::video_engine {
namespace {

constexpr int bits_per_pixel = 32;
constexpr int longest_side = 8192;
/// Eight bits for each of red, green and blue.
constexpr int true_colour_depth = 24;

bool has_our_pixels(const XWindowAttributes& attributes) {
    return attributes.depth >= true_colour_depth && attributes.visual->red_mask == 0xFF0000 &&
           attributes.visual->blue_mask == 0xFF;
}

struct extent {
    int start;
    int length;
};

extent part_of(int side, float from, float to) {
    const bool whole = !(from >= 0 && from < to && to <= 1);
    const int start = whole ? 0 : static_cast<int>(from * static_cast<float>(side));
    const int end = whole ? side : static_cast<int>(to * static_cast<float>(side));
    return {start, std::clamp(end - start, 1, longest_side)};
}

int even(int length) { return length + length % 2; }

}  // namespace

struct window::connection {
    connection() {
        if (display == nullptr) throw std::runtime_error("no display");
        // By default an X error ends the process, and the usual handler is the application's to set. This hook is for
        // our connection alone: it drops the errors, and the calls' own results tell us that the window has gone.
        for (int code = BadRequest; code <= BadImplementation; ++code) {
            XESetWireToError(display, code, [](Display*, XErrorEvent*, xError*) -> Bool { return False; });
        }
    }
    ~connection() {
        if (context != nullptr) XFreeGC(display, context);
        XCloseDisplay(display);
    }

    Display* display = XOpenDisplay(nullptr);
    GC context = nullptr;
};

window::window(const medra_video_window& target) : target_(target), connection_(std::make_unique<connection>()) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(connection_->display, target.window, &attributes) || !has_our_pixels(attributes)) {
        throw std::runtime_error("no usable window");
    }
    connection_->context = XCreateGC(connection_->display, target.window, 0, nullptr);
}

window::~window() = default;

bool window::draw(const picture& source) {
    Display* const display = connection_->display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, target_.window, &attributes)) return false;
    const extent across = part_of(attributes.width, target_.left, target_.right);
    const extent down = part_of(attributes.height, target_.top, target_.bottom);
    const picture& sized = scaled(source, even(across.length), even(down.length), scaled_);
    converted(sized, medra_video_bgra32, pixels_);

    XImage image{};
    image.width = sized.width;
    image.height = sized.height;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(pixels_.data());
    image.byte_order = image.bitmap_bit_order = LSBFirst;
    image.bitmap_unit = image.bitmap_pad = image.bits_per_pixel = bits_per_pixel;
    image.depth = attributes.depth;
    if (!XInitImage(&image)) return false;
    XPutImage(display, target_.window, connection_->context, &image, 0, 0, across.start, down.start, across.length,
              down.length);
    XFlush(display);
    return true;
}

}  // namespace medra::video_engine
