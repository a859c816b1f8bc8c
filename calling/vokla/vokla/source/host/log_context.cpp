/*
 * Sets up logging from the stored settings for as long as a log_context lives. The constructor
 * opens the settings root, picks a file, configures scribo and then applies the levels of single
 * log sources; the destructor undoes this in reverse.
 */
#include "host/log_context.h"

#include <algorithm>

#include "host/platform.h"
#include "quib/text.h"
#include "scribo/scribo.h"
#include "vokla_types/settings.h"

namespace vokla {

namespace {

constexpr std::uint32_t default_rolling_files = 2;
constexpr std::uint32_t default_max_file_length = 3 << 20;
// Bounds the walk through the level entries, which otherwise ends at the first index without one.
constexpr std::size_t most_log_levels = 100;

struct log_file {
    std::string directory;
    std::string base_name;
    std::string extension;
};

std::uint32_t number(const quib::settings& key, const char* name, std::uint32_t fallback) {
    std::uint32_t value = fallback;
    key.get_dword(name, value, fallback);
    return value;
}

/// Keeps a name from leading into another folder.
std::string name_suffix(std::string name) {
    // Separators and null characters become underscores: "a/b" gives "_a_b".
    std::ranges::replace_if(
        name, [](char each) { return each == '/' || each == '\\' || each == '\0'; }, '_');
    return '_' + name;
}

log_file choose_log_file(const quib::settings& service) {
    // A configured path is taken as it stands, and no folder is created for it.
    if (std::string path; service.get_string("Logs_Path", path))
        return {quib::path::get_directory(path), quib::path::get_file_name(path), quib::path::get_extension(path)};

    std::string directory = get_module_directory();
    // The program's own folder is preferred; the user's data folder serves when that one cannot be
    // written to.
    if (!is_directory_writable(directory)) get_app_data_directory(directory);
    directory += "logs/";
    create_directories(directory);
    return {directory, "voice" + name_suffix(get_user_name()), ".log"};
}

void apply_log_levels() {
    constexpr std::string_view separator = " - ";
    const quib::settings levels("CallService\\LogLevels");
    registry::value entry;
    for (std::size_t index = 0; index < most_log_levels && levels.enum_value(index, entry); ++index) {
        // An entry named "net - rx" with the text 3 sets level 3 for "rx" in "net". Entries
        // without the separator or a numeric level are skipped.
        const auto split = entry.name.find(separator);
        const auto level = registry::to_number(entry.text);
        if (split == std::string::npos || !level) continue;
        scribo_setlevel(entry.name.substr(0, split).c_str(), entry.name.substr(split + separator.size()).c_str(),
                        static_cast<int>(*level));
    }
}

void configure_logging(const std::string& user_id) {
    const quib::settings root;
    const quib::settings service(call_service_key);
    log_file file = choose_log_file(service);
    if (number(root, "Logs_UseOIDFileName", 0) == 1) file.base_name += name_suffix(user_id);

    // Only a fallback: Logs_DefaultLevel overrides it when present.
    const scribo_level default_level = number(root, "Use LogFile", 0) == 1 ? SCRIBO_STATUS : SCRIBO_OFF;
    scribo_configure(file.directory.c_str(), file.base_name.c_str(), file.extension.c_str(),
                     static_cast<int>(number(service, "Logs_DefaultLevel", default_level)),
                     number(service, "Logs_NumRolling", default_rolling_files),
                     number(service, "Logs_MaxFileLength", default_max_file_length));
    if (number(service, "EnableThreadMapping", 0) != 0) scribo_enable_thread_mapping(1);
    apply_log_levels();
}

}  // namespace

// The root must be set before the body runs, because configure_logging reads its settings through
// it.
log_context::log_context(const std::string& user_id, int hive, const std::string& settings_path)
    : root_(quib::settings::init_root(hive, settings_path)) {
    configure_logging(user_id);
}

log_context::~log_context() {
    scribo_cleanup();
    quib::settings::release_root(root_);
}

}  // namespace vokla
