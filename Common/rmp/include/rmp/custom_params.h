#pragma once

#include "rmp/extension_helper.h"

/// The C form of rmp::custom_params.
struct rmp_custom_params {
    extension_list params;
    extension_list headers;
};

namespace rmp {

/// Whether the text can stand in a SIP header: CR, LF or NUL would end it and let the rest forge others.
bool is_header_safe(std::string_view text);

/// The custom data of one SIP message.
struct custom_params {
    custom_params() = default;
    /// Copies the C form, repeated names and all. A header that is not `is_header_safe` is logged and left out.
    explicit custom_params(const rmp_custom_params& plain);

    /// The C form, valid as long as the two maps' lists are.
    rmp_custom_params get() const { return {params.get_list(), headers.get_list()}; }

    orsolo_extension_helper params;   ///< travel as body parts, and may hold any bytes
    orsolo_extension_helper headers;  ///< travel as extension headers
};

}  // namespace rmp
