#pragma once

#include <memory>

#include "image.h"

namespace medra::video_engine {

/// Draws into an application's window, over a connection of its own to the display.
class window {
public:
    /// Throws when there is no display or no such window, or its pixels are not 32 bits of true colour.
    explicit window(const medra_video_window& target);
    ~window();

    /// Stretches the picture over the target's rectangle. False when the window has gone.
    bool draw(const picture& source);

private:
    struct connection;

    medra_video_window target_;
    std::unique_ptr<connection> connection_;
    picture scaled_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace medra::video_engine
