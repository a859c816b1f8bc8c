// The media tests' own X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_media/pictures.h"

namespace {

namespace fs = std::filesystem;

/// Whether the file is there and was made or changed since `start`: files that others left are older.
bool made_since(const std::string& path, fs::file_time_type start) {
    std::error_code missing;
    const fs::file_time_type changed = fs::last_write_time(path, missing);
    return !missing && changed >= start;
}

TEST(TestWindow, ItsServerLeavesNothingInTmp) {
    const fs::file_time_type start = fs::file_time_type::clock::now();
    std::string number;
    {
        const test_media::test_window window(64, 48);
        number = std::getenv("DISPLAY") + 1;  // ":12"
    }
    EXPECT_FALSE(made_since("/tmp/.X11-unix/X" + number, start));
    EXPECT_FALSE(made_since("/tmp/.X" + number + "-lock", start));
}

}  // namespace
