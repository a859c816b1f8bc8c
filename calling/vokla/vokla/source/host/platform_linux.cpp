/*
 * Answers the host queries from Linux itself: the /proc link, access rights, the password database
 * and the environment. A lookup that fails yields an empty string, false or an unchanged path.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/platform.h"
#include "quib/text.h"

namespace vokla {

std::string get_module_directory() {
    std::error_code ignored;
    return quib::path::get_directory(std::filesystem::read_symlink("/proc/self/exe", ignored).native());
}

// Creating a file in a directory takes search permission as well as write permission, hence both
// flags.
bool is_directory_writable(const std::string& path) { return access(path.c_str(), W_OK | X_OK) == 0; }

void create_directories(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

std::string get_user_name() {
    constexpr std::size_t entry_size = 16384;
    std::vector<char> texts(entry_size);
    passwd entry{};
    passwd* found = nullptr;
    // `found` stays null on an error and for an unknown user alike. The name lies inside `texts`,
    // so it has to become a string before the function returns.
    getpwuid_r(geteuid(), &entry, texts.data(), texts.size(), &found);
    return found ? found->pw_name : "";
}

void get_app_data_directory(std::string& path) {
    const char* const data = std::getenv("XDG_DATA_HOME");
    const char* const home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead: HOME=/home/u gives
    // /home/u/.local/share/Orsolo/Palaver/.
    if (data && *data == '/') {
        path = data;
    } else if (home && *home) {
        path = std::string(home) + "/.local/share";
    } else {
        return;
    }
    path += "/Orsolo/Palaver/";
    create_directories(path);
}

}  // namespace vokla
