// The form in which media descriptions cross the SIP services' C interfaces. The receiver copies what it keeps.
#pragma once

#include <cstdint>
#include <span>

#include "rmp/extension_helper.h"

enum rmp_media_type : std::int32_t {
    rmp_media_audio = 0,
    rmp_media_video = 1,
    rmp_media_custom = 3,
    rmp_media_none = 5
};

/// A stream's direction, seen from the side that describes it.
enum rmp_media_mode : std::int32_t {
    rmp_mode_undefined = -1,
    rmp_mode_send_only = 0,
    rmp_mode_receive_only = 1,
    rmp_mode_send_receive = 2,
    rmp_mode_inactive = 3,
};

/// An array whose element type follows from its place. `element_size` is informative: readers go by the type.
struct rmp_array {
    std::int32_t count;
    std::int32_t element_size;
    const void* elements;

    template <class Element>
    static rmp_array of(std::span<const Element> all) {
        if (all.empty()) return {};
        return {static_cast<std::int32_t>(all.size()), sizeof(Element), all.data()};
    }

    template <class Element>
    std::span<const Element> view() const {
        return {static_cast<const Element*>(elements), elements && count > 0 ? static_cast<std::size_t>(count) : 0};
    }
};

struct rmp_audio_codec {
    std::int32_t payload_type;
    counted_string name;
    std::int32_t clock_rate;
    std::int32_t channels;
    counted_string format_params;
};

/// Video and custom codecs share one layout.
struct rmp_video_codec {
    std::int32_t payload_type;
    counted_string name;
    std::int32_t clock_rate;  ///< of a custom codec: its value
    counted_string format_params;
};
using rmp_custom_codec = rmp_video_codec;

struct rmp_media_description {
    rmp_media_type media_type;
    rmp_array codecs;  ///< of the codec record that goes with `media_type`
    extension_list attributes;
    rmp_media_mode mode;
    counted_string address;
    std::uint16_t port;
    std::int32_t bandwidth;  ///< in kb/s; 0 for none
    std::int32_t ptime;      ///< in ms; 0 for none
    std::int32_t max_ptime;  ///< likewise
};

/// An array of rmp_media_description.
using rmp_media_list = rmp_array;
