// What the core asks of the operating system. A directory's path ends with its separator.
#pragma once

#include <string>

namespace vokla {

/// The folder of the application's executable; empty when the system does not tell.
std::string get_module_directory();
bool is_directory_writable(const std::string& path);
/// A failure is ignored.
void create_directories(const std::string& path);
/// The name of the user who runs the process; empty when it is unknown.
std::string get_user_name();
/// Creates the library's folder among the user's application data. `path` stays as it is when the user has no home.
void get_app_data_directory(std::string& path);

}  // namespace vokla
