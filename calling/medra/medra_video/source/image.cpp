/*
 * Resizes I420 pictures and turns them into the pixel formats that renderers ask for, by way of
 * libyuv. Both steps hand back the source itself when there is nothing to do and otherwise fill a
 * buffer of the caller's, so a result is good only while source and buffer stay as they are. A
 * table with a row for each format gives the libyuv code and the sizes.
 */
#include "image.h"

#include <libyuv/convert_from.h>
#include <libyuv/scale.h>
#include <libyuv/video_common.h>

namespace medra::video_engine {
namespace {

struct layout {
    std::uint32_t fourcc;
    int bits_per_pixel;
    int bytes_per_pixel_in_first_plane;
};

// In the order of medra_video_format. libyuv names a pixel as a little-endian word, we as bytes in memory.
constexpr layout layouts[] = {
    {libyuv::FOURCC_I420, 12, 1}, {libyuv::FOURCC_YV12, 12, 1}, {libyuv::FOURCC_ARGB, 32, 4},
    {libyuv::FOURCC_ABGR, 32, 4}, {libyuv::FOURCC_24BG, 24, 3}, {libyuv::FOURCC_RAW, 24, 3},
    {libyuv::FOURCC_RGBP, 16, 2}, {libyuv::FOURCC_RGBO, 16, 2}, {libyuv::FOURCC_R444, 16, 2},
    {libyuv::FOURCC_YUY2, 16, 2}, {libyuv::FOURCC_UYVY, 16, 2}, {libyuv::FOURCC_NV12, 12, 1},
};
// Formats are numbered from 1 and looked up by `format - 1`, so the last one must equal the number
// of rows.
static_assert(std::size(layouts) == medra_video_nv12);

}  // namespace

const picture& scaled(const picture& source, int width, int height, picture& room) {
    if (source.width == width && source.height == height) return source;
    room.resize(width, height);
    libyuv::I420Scale(source.plane(0), source.stride(0), source.plane(1), source.stride(1), source.plane(2),
                      source.stride(2), source.width, source.height, room.plane(0), room.stride(0), room.plane(1),
                      room.stride(1), room.plane(2), room.stride(2), width, height, libyuv::kFilterBox);
    return room;
}

int row_bytes(medra_video_format format, int width) {
    const bool known = format >= medra_video_i420 && format <= medra_video_nv12;
    return known ? layouts[format - 1].bytes_per_pixel_in_first_plane * width : 0;
}

std::span<const std::uint8_t> converted(const picture& source, medra_video_format format,
                                        std::vector<std::uint8_t>& room) {
    if (format == medra_video_i420) return source.data;
    const layout& wanted = layouts[format - 1];
    // Counts the bits of all planes together: 2 by 2 pixels take 4 * 12 / 8 = 6 bytes in a planar
    // format and 4 * 32 / 8 = 16 in a 32-bit one.
    room.resize(source.luma_size() * wanted.bits_per_pixel / 8);
    libyuv::ConvertFromI420(source.plane(0), source.stride(0), source.plane(1), source.stride(1), source.plane(2),
                            source.stride(2), room.data(), row_bytes(format, source.width), source.width, source.height,
                            wanted.fourcc);
    return room;
}

}  // namespace medra::video_engine
