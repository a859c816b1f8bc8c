// The media tests' own X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_media/pictures.h"
#include "test_support/files.h"

namespace {

namespace fs = std::filesystem;

/// Whether the file is there and was made or changed since `start`: files that others left are older.
bool made_since(const std::string& path, fs::file_time_type start) {
    std::error_code missing;
    const fs::file_time_type changed = fs::last_write_time(path, missing);
    return !missing && changed >= start;
}

TEST(TestWindow, ItsServerLeavesNothingInTmp) {
    // The time of a file written now, not the clock's: the times that files get lag the clock by up to a tick, so a
    // file that the server makes a moment later could seem older than a reading of the clock.
    const test_support::temp_folder scratch;
    fs::create_directory(scratch / "start");
    const fs::file_time_type start = fs::last_write_time(scratch / "start");
    std::string number;
    {
        const test_media::test_window window(64, 48);
        number = std::getenv("DISPLAY") + 1;  // ":12"
    }
    EXPECT_FALSE(made_since("/tmp/.X11-unix/X" + number, start));
    EXPECT_FALSE(made_since("/tmp/.X" + number + "-lock", start));
}

}  // namespace
