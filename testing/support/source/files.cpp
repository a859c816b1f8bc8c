/*
 * Gives tests scratch files and lets them measure their own process. The measurements read
 * /proc/self or ask the kernel, so they need Linux and cover the whole process, not just the
 * calling thread. Two classes tie a change to an object's lifetime: one removes its folder at the
 * end of the scope, the other closes its descriptors and restores the limit.
 */
#include "test_support/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_support {

namespace fs = std::filesystem;

namespace {

int entries_in(const char* folder) { return static_cast<int>(std::distance(fs::directory_iterator(folder), {})); }

}  // namespace

// mkdtemp overwrites the six X inside path_, so path_ names the real folder only after this call.
temp_folder::temp_folder() : path_(fs::temp_directory_path() / "sdk-test-XXXXXX") {
    if (!mkdtemp(path_.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
}

temp_folder::~temp_folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// A file that cannot be opened reads as empty text and raises no error.
std::string read_file(const std::string& path) {
    std::ostringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return std::move(content).str();
}

void write_file(const std::string& path, std::string_view content) {
    fs::create_directories(fs::path(path).parent_path());
    if (!(std::ofstream(path, std::ios::binary) << content << std::flush))
        throw std::runtime_error("cannot write " + path);
}

// Goes up two levels from the executable: /b/tests/t gives /b/ plus the name.
std::string built_file(std::string_view name) {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / name;
}

int open_descriptors() { return entries_in("/proc/self/fd"); }

int running_threads() { return entries_in("/proc/self/task"); }

bool holds_open(const std::string& path) {
    std::error_code error;
    for (fs::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end; entry.increment(error)) {
        // A descriptor may close while it is looked at; then it holds nothing.
        std::error_code gone;
        if (fs::equivalent(entry->path(), path, gone)) return true;
    }
    return false;
}

long resident_kib() {
    std::istringstream status(read_file("/proc/self/status"));
    // The 6 skips "VmRSS:", and stol stops at the unit: "VmRSS:  5120 kB" gives 5120.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(line.find_first_not_of(" \t", 6)));
    throw std::runtime_error("/proc/self/status tells no VmRSS");
}

descriptors_used_up::descriptors_used_up() {
    getrlimit(RLIMIT_NOFILE, &limit_);
    rlimit lower = limit_;
    // Only the soft limit drops, so the destructor may raise it again.
    lower.rlim_cur = std::min<rlim_t>(limit_.rlim_cur, 1024);
    setrlimit(RLIMIT_NOFILE, &lower);
    for (int taken; (taken = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(taken);
}

descriptors_used_up::~descriptors_used_up() {
    for (const int taken : taken_) close(taken);
    setrlimit(RLIMIT_NOFILE, &limit_);
}

// Needs a descriptor that is still held: taken_ must not be empty.
void descriptors_used_up::give_one_back() {
    close(taken_.back());
    taken_.pop_back();
}

double processor_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace test_support
