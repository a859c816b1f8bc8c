// Settings in INI files: one file for each root, one section for each subkey. docs/settings.md has the format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

enum class hive { current_user, local_machine };

struct value {
    std::string name;
    std::string text;
};

/// A decimal or 0x-hexadecimal number of 32 bits. A negative one comes back in two's complement.
std::optional<std::uint32_t> to_number(std::string_view text);

/// The values of one subkey as they were when it was opened, and this object's own changes. Names have no case.
/// One thread uses a key; any number of keys, threads and processes may share the file.
class key {
public:
    /// A relative `base_path` A\B names the file A/B.ini in the hive's configuration folder; an absolute one names
    /// the file itself. With an unusable path or a malformed file the key has no values and refuses writes.
    key(hive where, std::string_view base_path, std::string_view subkey = {});

    /// Whether the file has this subkey's section. The root key exists when the file does.
    bool exists() const { return exists_; }
    const std::vector<value>& values() const { return values_; }
    std::optional<std::string> get(std::string_view name) const;
    std::optional<std::uint32_t> get_number(std::string_view name) const;

    /// Writes at once and atomically, and leaves the rest of the file, comments included, as it is.
    bool set(std::string_view name, std::string_view text);
    bool erase(std::string_view name);

private:
    bool change(std::string_view name, std::optional<std::string_view> text);

    std::string path_;
    std::string section_;
    bool exists_ = false;
    std::vector<value> values_;
};

}  // namespace registry
