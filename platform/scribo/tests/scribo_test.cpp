/*
 * Runs the log against a real file in a temporary folder and reads back what was written. Each
 * test configures the log itself, and the fixture's destructor closes it, so the process-wide
 * configuration does not leak into the next test. The texts sought include the brackets of the
 * thread context, which are empty for an unmarked thread.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

#include "scribo/logger.h"
#include "test_support/files.h"

namespace {

using test_support::read_file;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class Scribo : public testing::Test {
protected:
    // Runs before the folder member is destroyed, so the file is closed first. Where a test has
    // already cleaned up, the extra call changes nothing.
    ~Scribo() override { scribo_cleanup(); }

    void configure(int level, unsigned max_length = 100'000) {
        scribo_configure(folder.path().c_str(), "voice", ".log", level, 2, max_length);
    }
    std::string log() const { return read_file(folder / "voice.log"); }

    test_support::temp_folder folder;
};

TEST_F(Scribo, TheMostSpecificLevelDecides) {
    configure(SCRIBO_WARNING);
    // The component's own level is lower than the global one and lets a debug line through; the
    // function's level then overrides the component's.
    scribo_setlevel("p2p", "*", SCRIBO_DEBUG);
    scribo_setlevel("p2p", "noisy", SCRIBO_OFF);

    scribo_status("sip", "f", "below global");
    scribo_warning("sip", "f", "at global %d", 3);
    scribo::logger{"p2p"}("f").debug("by component");
    scribo_error("p2p", "noisy", "silenced");

    EXPECT_THAT(log(), AllOf(HasSubstr("warning [] sip f: at global 3"), HasSubstr("by component"),
                             Not(HasSubstr("below global")), Not(HasSubstr("silenced"))));
}

TEST_F(Scribo, CreatesNoFileUntilALineIsWanted) {
    configure(SCRIBO_OFF);
    scribo_error("sip", "f", "lost");
    EXPECT_FALSE(scribo_enabled(SCRIBO_ERROR));
    // The refused line must not even have created the file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    scribo_set_global_level(SCRIBO_STATUS);
    scribo_perf("vokla", "start", 1);
    EXPECT_THAT(log(), HasSubstr("performance mark 1"));
}

TEST_F(Scribo, KeepsTheConfiguredNumberOfFiles) {
    configure(SCRIBO_STATUS, 500);
    // Each line takes over 40 bytes, so a hundred need more than 4000, far beyond two files of
    // 500. The oldest must go and the last must remain.
    for (int line = 0; line < 100; ++line) scribo_status("sip", "f", "line %d", line);

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
    EXPECT_THAT(log(), HasSubstr("line 99"));
    EXPECT_LE(log().size(), 500u);
}

TEST_F(Scribo, StaysOpenUntilItsLastUserHasGone) {
    configure(SCRIBO_STATUS);
    // Raises the count to two but does not switch the log off, as only the first call's level
    // holds.
    configure(SCRIBO_OFF);
    scribo_cleanup();
    scribo_status("sip", "f", "one user left");
    scribo_cleanup();
    scribo_status("sip", "f", "closed");

    EXPECT_THAT(log(), AllOf(HasSubstr("one user left"), Not(HasSubstr("closed"))));
}

TEST_F(Scribo, AMappedThreadCarriesItsCreatorsContext) {
    configure(SCRIBO_STATUS);
    scribo_set_thread_context("alice");
    scribo_enable_thread_mapping(1);

    // The capture is evaluated on the creating thread; inside the body the same call would give
    // the new thread's id.
    std::thread([creator = scribo_thread_id()] {
        scribo_map_thread(scribo_thread_id(), creator);
        scribo_status("sip", "f", "mapped");
        scribo_map_thread(scribo_thread_id(), 0);
        scribo_status("sip", "f", "unmapped");
    }).join();

    EXPECT_THAT(log(), AllOf(HasSubstr("[alice] sip f: mapped"), HasSubstr("[] sip f: unmapped")));
}

TEST_F(Scribo, ANullContextEndsTheThreadsOwn) {
    configure(SCRIBO_STATUS);
    scribo_set_thread_context("alice");
    scribo_set_thread_context(nullptr);
    scribo_status("sip", "f", "after");

    EXPECT_THAT(log(), HasSubstr("[] sip f: after"));
}

}  // namespace
