#include "quib/settings.h"

#include <cerrno>
#include <mutex>

#include "quib/exception.h"

namespace quib {
namespace {

constexpr std::size_t longest_base_path = 1024;

struct published_root {
    std::mutex mutex;
    int handles = 0;
    settings_root root;
};

published_root& published() {
    static auto& instance = *new published_root;  // never destroyed: a service may outlive static objects
    return instance;
}

registry::key open_key(const settings_root& root, const char* subkey) {
    const bool machine = root.hive == settings_root::local_machine;
    return {machine ? registry::hive::local_machine : registry::hive::current_user, root.base_path,
            subkey ? subkey : ""};
}

}  // namespace

settings::root_handle settings::init_root(int hive, std::string_view base_path) {
    const std::lock_guard lock(published().mutex);
    published().root = {hive, std::string(base_path.substr(0, longest_base_path))};
    ++published().handles;
    return &published().root;
}

void settings::release_root(root_handle handle) {
    const std::lock_guard lock(published().mutex);
    if (handle && published().handles > 0) --published().handles;
}

settings_root settings::read_root() {
    const std::lock_guard lock(published().mutex);
    if (published().handles == 0)
        error_site().raise("Fail to open mmap file, check if init routine was called, error=[%d]", ENOENT);
    return published().root;
}

settings::settings(const char* subkey) : key_(open_key(read_root(), subkey)) {}

bool settings::get_dword(const char* name, std::uint32_t& value, std::uint32_t default_value) const {
    if (!name) return false;
    const auto number = key_.get_number(name);
    value = number.value_or(default_value);
    return number.has_value();
}

bool settings::get_dword(const char* name, std::int32_t& value, std::int32_t default_value) const {
    auto bits = static_cast<std::uint32_t>(value);
    const bool found = get_dword(name, bits, static_cast<std::uint32_t>(default_value));
    value = static_cast<std::int32_t>(bits);
    return found;
}

bool settings::get_string(const char* name, std::string& value, const char* default_value) const {
    const std::string text = name ? key_.get(name).value_or("") : "";
    value = text.empty() && default_value ? default_value : text;
    return !text.empty();
}

bool settings::enum_value(std::size_t index, registry::value& value) const {
    if (index >= key_.values().size()) return false;
    value = key_.values()[index];
    return true;
}

bool settings::set_dword(const char* name, std::uint32_t value) {
    return name && key_.set(name, std::to_string(value));
}

bool settings::delete_value(const char* name) { return name && key_.erase(name); }

std::string get_locale() {
    std::string locale;
    settings("Locale").get_string("intl", locale, "us");
    return locale;
}

}  // namespace quib
