#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

namespace quib {

/// "l-", the kernel's major version, "-" and its minor version.
std::string get_os_version();

namespace sys {

/// A new random UUID in its 36-character lower-case form.
std::string create_uuid();

/// Unpredictable bytes from the system's random source.
void random_bytes(void* buffer, std::size_t size);

template <class Integer>
Integer random() {
    static_assert(std::is_integral_v<Integer>);
    Integer value;
    random_bytes(&value, sizeof value);
    return value;
}

}  // namespace sys
}  // namespace quib
