/*
 * Checks registry keys that are kept in an ini file: the tests seed the file with text, act
 * through a key, and compare the key's answer or the file's whole content. XDG_CONFIG_HOME points
 * into a temporary folder, so the current user's "Acme\Phone" resolves to Acme/Phone.ini there.
 * Each open() builds a new key, so no step relies on a key object left by an earlier one. Number
 * parsing is checked on its own, without a file.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "registry/key.h"
#include "test_support/log_capture.h"
#include "test_support/process.h"

namespace {

using registry::hive;
using registry::key;
using test_support::read_file;
using test_support::write_file;

class Registry : public testing::Test {
protected:
    // Static, so that the lambda of the concurrent writers can call it without capturing the
    // fixture.
    static key open(std::string_view subkey = "CallService") { return {hive::current_user, "Acme\\Phone", subkey}; }

    // Must stay the first member: `home` and `file` are initialised from it, and it is destroyed
    // after them.
    test_support::temp_folder folder;
    test_support::scoped_variable home{"XDG_CONFIG_HOME", folder.path()};
    std::string file = folder / "Acme/Phone.ini";
};

TEST_F(Registry, ReadsSectionsAndNamesWithoutCase) {
    write_file(file, "Use LogFile = 1\r\n; a note\n[callservice]\nPort=0x1F\nServer = a=b, c\n[Empty]\n");

    // An empty subkey means the lines ahead of the first section.
    EXPECT_EQ(open("").get_number("use logfile"), 1u);
    EXPECT_EQ(open().get_number("PORT"), 31u);
    // Only the first "=" separates name and value.
    EXPECT_EQ(open().get("Server"), "a=b, c");
    EXPECT_EQ(open().get("Use LogFile"), std::nullopt);
    EXPECT_TRUE(open("Empty").exists());
    EXPECT_FALSE(open("Absent").exists());
    // Here the path names the file itself; 0x1F is 16 + 15 = 31.
    EXPECT_EQ(key(hive::local_machine, file, "CallService").get_number("Port"), 31u);
}

TEST(RegistryNumbers, AreWholeAndFitThirtyTwoBits) {
    EXPECT_EQ(registry::to_number("4294967295"), 0xFFFFFFFFu);
    EXPECT_EQ(registry::to_number("-1"), 0xFFFFFFFFu);
    // 4294967296 is 2^32, one more than 32 bits hold, and -2147483649 is one below the lowest
    // signed value.
    for (const char* bad : {"", "12ms", "4294967296", "0x", "-2147483649", "0x-1", "0X-80000000"})
        EXPECT_EQ(registry::to_number(bad), std::nullopt) << bad;
}

TEST_F(Registry, WritesLeaveTheRestOfTheFileAlone) {
    write_file(file, "; mine\n[CallService]\nold=1\ngone=2\n\n[Empty]\n");

    EXPECT_TRUE(open().set("Old", "5"));
    EXPECT_TRUE(open().set("new", "6"));
    EXPECT_TRUE(open().erase("gone"));
    EXPECT_TRUE(open("").set("root", "7"));
    EXPECT_TRUE(open("Locale").set("intl", "de"));
    EXPECT_FALSE(open().set("forged", "1\n[Other]"));
    for (const char* section : {"Other]\nforged=1\n[CallService", " Spaced "})
        EXPECT_FALSE(open(section).set("a", "1")) << section;

    // "root" has to come first, since at the end it would belong to [Empty]. "Old" replaces "old"
    // in its place, and "new" joins its section ahead of the blank line.
    EXPECT_EQ(read_file(file), "root=7\n; mine\n[CallService]\nOld=5\nnew=6\n\n[Empty]\n[Locale]\nintl=de\n");
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
    {
        // The inner scope ends the vector, whose jthreads join, so the count below sees finished
        // writers.
        std::vector<std::jthread> writers;
        writers.reserve(8);
        for (int writer = 0; writer < 8; ++writer)
            writers.emplace_back([writer] { EXPECT_TRUE(open().set("w" + std::to_string(writer), "1")); });
    }
    EXPECT_EQ(open().values().size(), 8u);
}

TEST_F(Registry, AMalformedFileIsLoggedAndNeverOverwritten) {
    const test_support::log_capture log;
    const std::string text = "[CallService]\nPort=1\nnonsense\n";
    write_file(file, text);

    EXPECT_EQ(open().get("Port"), std::nullopt);
    EXPECT_FALSE(open().set("Port", "2"));
    EXPECT_EQ(read_file(file), text);
    EXPECT_TRUE(log.contains("line 3"));
}

// Given /dev/null as its file, a write put a plain file in the device's place.
TEST_F(Registry, LeavesAFileThatIsNoPlainFileAsItIs) {
    std::filesystem::create_directories(folder / "Acme");
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(open().get("Port"), std::nullopt);
    EXPECT_FALSE(open().set("Port", "2"));
    EXPECT_TRUE(std::filesystem::is_fifo(file));
    // A count of one also shows that no temporary file was left beside the fifo.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "Acme"), {}), 1);
}

TEST_F(Registry, RefusesAPathThatClimbsOut) {
    EXPECT_FALSE(key(hive::current_user, "Acme\\..\\..\\escape").set("a", "1"));
    EXPECT_FALSE(key(hive::current_user, "").set("a", "1"));
}

}  // namespace
