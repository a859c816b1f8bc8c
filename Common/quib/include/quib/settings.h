#pragma once

#include <cstdint>
#include <string>

#include "registry/key.h"

namespace quib {

/// Where the process's settings are.
struct settings_root {
    static constexpr int current_user = 1;
    static constexpr int local_machine = 2;

    int hive = -1;  ///< anything but `local_machine` is the current user's
    std::string base_path;
};

/// One key below the settings root. Open it for a group of reads; it does not see later changes by others.
class settings {
public:
    using root_handle = const settings_root*;

    /// Publishes the root for the process, in place of any earlier one, until every handle has been released.
    static root_handle init_root(int hive, std::string_view base_path);
    static void release_root(root_handle handle);
    /// Raises when no root is published.
    static settings_root read_root();

    /// Raises when no root is published. A key that cannot be opened gives defaults and refuses writes.
    explicit settings(const char* subkey = nullptr);

    /// False, with the default stored, when the value is missing or no number.
    bool get_dword(const char* name, std::uint32_t& value, std::uint32_t default_value) const;
    bool get_dword(const char* name, std::int32_t& value, std::int32_t default_value) const;
    /// False, with the default stored, when the value is missing or empty.
    bool get_string(const char* name, std::string& value, const char* default_value = nullptr) const;
    /// False beyond the last value. registry::to_number tells whether the text is a number.
    bool enum_value(std::size_t index, registry::value& value) const;

    bool set_dword(const char* name, std::uint32_t value);
    bool delete_value(const char* name);

private:
    registry::key key_;
};

/// The user's locale code.
std::string get_locale();

}  // namespace quib
