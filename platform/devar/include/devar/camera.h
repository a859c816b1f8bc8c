// The side of the cameras that faces the video engine. The two are separate modules, so they meet through these
// interfaces rather than through symbols.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace devar {

/// I420 without padding: a plane of Y, then U and V at half the width and height, both of which are even.
struct picture {
    static constexpr int plane_count = 3;  ///< Y, U and V

    void resize(int new_width, int new_height) {
        width = new_width;
        height = new_height;
        data.resize(luma_size() * 3 / 2);
    }

    bool empty() const { return data.empty(); }
    std::size_t luma_size() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    /// Plane 0 is Y, 1 is U and 2 is V.
    int stride(int index) const { return index == 0 ? width : width / 2; }
    std::uint8_t* plane(int index) { return data.data() + offset(index); }
    const std::uint8_t* plane(int index) const { return data.data() + offset(index); }

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;

private:
    std::size_t offset(int index) const { return index == 0 ? 0 : luma_size() + (index - 1) * luma_size() / 4; }
};

class camera_stream {
public:
    enum class result { nothing_new, new_picture, failed };

    virtual ~camera_stream() = default;

    /// Stores the newest picture, if this stream has not had it yet. It does not block.
    virtual result read(picture& out) = 0;
    /// When it is worth reading again.
    virtual std::chrono::steady_clock::time_point next_due() const = 0;
};

class camera {
public:
    virtual ~camera() = default;

    /// Null when the camera cannot be opened. Any number of streams may be open at once.
    virtual std::unique_ptr<camera_stream> open() const = 0;
};

/// What a handle of the video device library points to.
struct camera_handle {
    std::shared_ptr<const camera> device;
};

}  // namespace devar
