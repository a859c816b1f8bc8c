#pragma once

#include <span>
#include <vector>

#include "devar/camera.h"
#include "medra/video_records.h"

namespace medra::video_engine {

using devar::picture;

/// `source` itself when it has that size already, else `room` filled with it.
const picture& scaled(const picture& source, int width, int height, picture& room);

/// The length of a row in the first plane; 0 for an unknown format.
int row_bytes(medra_video_format format, int width);

/// The picture's bytes in a known `format`, in `source` itself or in `room`.
std::span<const std::uint8_t> converted(const picture& source, medra_video_format format,
                                        std::vector<std::uint8_t>& room);

}  // namespace medra::video_engine
