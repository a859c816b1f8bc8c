#pragma once

#include "medra/events.h"

#include <strings.h>

namespace medra {

/// Whether the name field of a codec record, which need not be terminated, holds `name` in any letter case.
inline bool is_named(const char (&field)[medra_codec_name_size], const char* name) {
    return strncasecmp(field, name, sizeof field) == 0;
}

}  // namespace medra
