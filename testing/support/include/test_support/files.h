#pragma once

#include <sys/resource.h>

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// A new empty folder that goes, with all in it, when the object does.
class temp_folder {
public:
    temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    ~temp_folder();

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + '/' + std::string(name); }

private:
    std::string path_;
};

/// The file's bytes; empty when it is missing.
std::string read_file(const std::string& path);
/// Creates the file and its folders.
void write_file(const std::string& path, std::string_view content);

/// The path of something that this build made, such as "bin/loopback_service".
std::string built_file(std::string_view name);

/// How many descriptors and threads this process has, for finding leaks.
int open_descriptors();
int running_threads();
/// Whether one of this process's descriptors is open on the file.
bool holds_open(const std::string& path);
/// Its resident memory in KiB, as /proc/self/status tells it.
long resident_kib();

/// Takes every descriptor that the process may still open, under a limit of at most 1024, until it is destroyed.
class descriptors_used_up {
public:
    descriptors_used_up();
    descriptors_used_up(const descriptors_used_up&) = delete;
    descriptors_used_up& operator=(const descriptors_used_up&) = delete;
    ~descriptors_used_up();

    /// For the caller's next one.
    void give_one_back();

private:
    rlimit limit_{};
    std::vector<int> taken_;
};

/// The processor time that this process has used, all its threads together.
double processor_seconds();

}  // namespace test_support
