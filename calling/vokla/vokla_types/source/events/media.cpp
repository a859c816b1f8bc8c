/*
 * Converts picture formats between the application's and the media engine's numbering, and keeps a
 * copy of a snapshot's pixels.
 */
#include "vokla_types/events/media.h"

namespace vokla {

// The conversions below just add or subtract 1; this checks both ends of the range.
static_assert(medra_video_i420 == vokla_image_i420 + 1 && medra_video_nv12 == vokla_image_nv12 + 1);

medra_video_format to_medra_video_format(std::int32_t format) {
    const bool known = format >= vokla_image_i420 && format <= vokla_image_nv12;
    return known ? static_cast<medra_video_format>(format + 1) : medra_video_no_format;
}

// An unknown format falls back to I420.
vokla_image_format from_medra_video_format(std::int32_t format) {
    const bool known = format >= medra_video_i420 && format <= medra_video_nv12;
    return known ? static_cast<vokla_image_format>(format - 1) : vokla_image_i420;
}

// Copies the pixels out of the engine's record; an empty picture leaves data null.
snapshot_image::snapshot_image(const medra_video_snapshot_event& record)
    : format(record.format), width(record.width), height(record.height) {
    if (record.length > 0) data = std::make_shared<std::vector<std::uint8_t>>(record.data, record.data + record.length);
}

vokla_video_snapshot snapshot_image::to_public() const {
    return {from_medra_video_format(format), width, height, data ? data->data() : nullptr,
            data ? static_cast<std::int32_t>(data->size()) : 0};
}

}  // namespace vokla
