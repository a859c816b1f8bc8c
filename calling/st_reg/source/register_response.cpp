/*
 * Turns the server's acceptance of a REGISTER into plain numbers and strings. The address, port
 * and custom parameters are taken from the report first, and the headers among those parameters
 * then override the default times. A header that is absent leaves its default in place.
 */
#include "register_response.h"

#include <algorithm>

#include "quib/text.h"

namespace st_reg {
namespace {

// Text without a number and negative numbers both give 0, so no negative value can wrap to a huge
// unsigned one.
std::uint32_t to_seconds(std::string_view text) { return std::max(quib::leading_integer(text).value_or(0), 0); }

// Finds the name, skips the fillers after it and reads at most six digits, which keeps the number
// well inside an int. In "min=30, max=300", "min" leads past "=" to "30". A name with no digits
// after it gives nullopt.
std::optional<std::uint32_t> bound_in(std::string_view value, std::string_view name, std::string_view fillers) {
    constexpr std::size_t most_digits = 6;
    const std::size_t found = value.find(name);
    if (found == value.npos) return std::nullopt;
    value.remove_prefix(std::min(value.find_first_not_of(fillers, found + name.size()), value.size()));
    const std::string_view digits = value.substr(0, std::min(value.find_first_not_of("0123456789"), most_digits));
    return digits.empty() ? std::nullopt : std::optional(to_seconds(digits));
}

// "min=30, max=300"
void read_keepalive_bounds(register_response& response, std::string_view value) {
    const auto minimum = bound_in(value, "min", " =\t"), maximum = bound_in(value, "max", " ,=\t");
    if (!minimum || !maximum) return;
    // The bounds are replaced only as a pair. A reversed pair such as min=300, max=30 puts both
    // back to the defaults, 60 and 600, so minimum <= maximum still holds.
    const bool sound = *minimum <= *maximum;
    response.keepalive_minimum = sound ? *minimum : register_response().keepalive_minimum;
    response.keepalive_maximum = sound ? *maximum : register_response().keepalive_maximum;
}

}  // namespace

register_response register_response::from(const st_protocol::register_ok_info& report) {
    register_response response{.local_address = vokla::to_string(report.local_address),
                               .server_port = report.server_port,
                               .custom = rmp::custom_params(report.custom)};
    for (const auto& [name, value] : response.custom.headers) {
        if (name == "O-Ping-Expires") response.ping_expiry = to_seconds(value);
        if (name == "O-Keepalive-Expires") response.keepalive_expiry = to_seconds(value);
        if (name == "O-PingInCall-Expires") response.ping_in_call_expiry = to_seconds(value);
        if (name == "O-Keepalive") read_keepalive_bounds(response, value);
    }
    return response;
}

}  // namespace st_reg
