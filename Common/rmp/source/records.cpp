/*
 * Copies the plain C records into objects that own their strings, filtering headers but not
 * params, and gives a proxy back in its C form.
 */
#include "rmp/custom_params.h"
#include "rmp/proxy_info.h"
#include "scribo/scribo.h"

using vokla::to_counted_bytes;
using vokla::to_view;

bool rmp::is_header_safe(std::string_view text) {
    // The length of 3 is needed: a view made from the literal alone would end before the zero
    // byte.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos;
}

rmp::custom_params::custom_params(const rmp_custom_params& plain) : params(plain.params) {
    for (const extension_entry& header : plain.headers.view()) {
        const std::string_view name = to_view(header.name), value = to_view(header.value);
        // Kept with add_entry, since add would ignore the second of two headers with one name.
        if (is_header_safe(name) && is_header_safe(value))
            headers.add_entry(value, name);
        else
            scribo_error("QUIB", "rmp::custom_params", "left out a header that holds a line break or a zero byte");
    }
}

proxy_info::proxy_info(const vokla_proxy_info& plain) : type(plain.type) {
    // An address or port given with this type is dropped, leaving the defaults.
    if (type == VOKLA_PROXY_NONE) return;
    address = to_view(plain.address);
    port = plain.port;
    user = to_view(plain.user);
    password = to_view(plain.password);
}

vokla_proxy_info proxy_info::get_c_form() const {
    return {type, to_counted_bytes(address), port, to_counted_bytes(user), to_counted_bytes(password)};
}
