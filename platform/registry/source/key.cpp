#include "registry/key.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>

#include "ini_document.h"
#include "scribo/logger.h"

namespace registry {
namespace {

namespace fs = std::filesystem;

constexpr scribo::logger logger{"registry"};

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

class descriptor {
public:
    explicit descriptor(int number) : number_(number) {
        if (number < 0) fail("open");
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() { close(number_); }

    operator int() const { return number_; }

private:
    int number_;
};

fs::path hive_folder(hive where) {
    if (where == hive::local_machine) return "/etc/xdg";
    if (const char* folder = getenv("XDG_CONFIG_HOME"); folder && *folder == '/') return folder;
    if (const char* home = getenv("HOME"); home && *home) return fs::path(home) / ".config";
    throw std::runtime_error("neither XDG_CONFIG_HOME nor HOME is set");
}

fs::path file_of(hive where, std::string base_path) {
    if (base_path.starts_with('/')) return base_path;
    std::replace(base_path.begin(), base_path.end(), '\\', '/');
    fs::path below;
    for (const fs::path& name : fs::path(base_path).relative_path()) {
        if (name == "..") throw std::runtime_error("the path leaves the configuration folder");
        if (!name.empty()) below /= name;
    }
    if (below.empty()) throw std::runtime_error("the path is empty");
    return (hive_folder(where) / below) += ".ini";
}

ini_document load(const fs::path& path) {
    if (!fs::exists(path)) return ini_document({});
    // Each write puts a new file in the old one's place: a device, a pipe or a socket there is not ours to replace, and
    // a pipe would hold the read for ever.
    if (!fs::is_regular_file(path)) throw std::runtime_error("it is no plain file");
    std::ifstream file(path, std::ios::binary);
    if (!file) fail("read");
    return ini_document(std::string(std::istreambuf_iterator<char>(file), {}));
}

// Readers see the old file or the new one, never a part of either.
void replace(const fs::path& path, std::string_view text) {
    std::string temporary = path.string() + ".XXXXXX";
    const descriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    try {
        if (write(file, text.data(), text.size()) != std::ssize(text) || fdatasync(file) != 0) fail("write");
        if (fs::exists(path)) fs::permissions(temporary, fs::status(path).permissions());
        fs::rename(temporary, path);
    } catch (...) {
        unlink(temporary.c_str());
        throw;
    }
}

}  // namespace

std::optional<std::uint32_t> to_number(std::string_view text) {
    const bool hexadecimal = text.starts_with("0x") || text.starts_with("0X");
    if (hexadecimal) text.remove_prefix(2);
    // from_chars takes a sign here too, but "0x-1" is no number.
    if (hexadecimal && text.starts_with('-')) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), number, hexadecimal ? 16 : 10);
    if (error != std::errc() || end != text.end() || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

key::key(hive where, std::string_view base_path, std::string_view subkey) : section_(subkey) {
    try {
        path_ = file_of(where, std::string(base_path));
        const ini_document document = load(path_);
        exists_ = fs::exists(path_) && document.has_section(section_);
        values_ = document.values(section_);
    } catch (const std::runtime_error& error) {
        logger("registry::key::key")
            .error("ignoring the settings in \"%s\": %s", (path_.empty() ? std::string(base_path) : path_).c_str(),
                   error.what());
    }
}

std::optional<std::string> key::get(std::string_view name) const {
    for (const value& each : values_)
        if (same_name(each.name, name)) return each.text;
    return std::nullopt;
}

std::optional<std::uint32_t> key::get_number(std::string_view name) const { return to_number(get(name).value_or("")); }

bool key::set(std::string_view name, std::string_view text) { return change(name, text); }

bool key::erase(std::string_view name) { return change(name, std::nullopt); }

bool key::change(std::string_view name, std::optional<std::string_view> text) {
    if (path_.empty()) return false;
    try {
        const fs::path path = fs::weakly_canonical(path_);
        fs::create_directories(path.parent_path());
        // The lock is on the folder, because each write puts a new file in the old one's place.
        const descriptor folder(open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (TEMP_FAILURE_RETRY(flock(folder, LOCK_EX)) != 0) fail("lock");

        ini_document document = load(path);
        const std::string before = document.text();
        if (!(text ? document.set(section_, name, *text) : document.erase(section_, name))) return false;
        if (const std::string after = document.text(); after != before) replace(path, after);
        exists_ = true;
        values_ = document.values(section_);
        return true;
    } catch (const std::runtime_error& error) {
        logger("registry::key::change").error("cannot change \"%s\": %s", path_.c_str(), error.what());
        return false;
    }
}

}  // namespace registry
