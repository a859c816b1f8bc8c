/*
 * Checks the two appenders that write files, and the property file that sets up loggers and
 * appenders. Some tests hand events straight to an appender and then compare the whole folder with
 * what it should hold; others go through loggers, as a program would. The rolling appender moves
 * through a ring of numbered files, so many checks depend on which file comes next after the
 * previous line. The configurator tests write a property file, load it, and look at the resulting
 * levels, output or exception text.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "RecordingAppender.h"
#include "jxf/JXFException.h"
#include "jxf/Log/JXFLogFileAppender.h"
#include "jxf/Log/JXFLogPropertyConfigurator.h"
#include "jxf/Log/JXFLogRollingFileAppender.h"
#include "test_support/files.h"

namespace {

using enum JXFLogLevel;
using test_support::read_file;
using test_support::write_file;
using testing::ElementsAre;
using testing::MatchesRegex;
using testing::Pair;

JXFSharedPtr<JXFPath> pathOf(const std::string& text) { return jxfMake<JXFPath>(JXFString::make(text)); }

struct LogFiles : Logging {
    // The events go to the appender directly, without a logger, so no logger level or parent has a
    // say. The simple layout leaves the message and a line break, which makes file contents
    // predictable.
    void logTo(const JXFSharedPtr<JXFLogAppender>& appender, std::initializer_list<const char*> lines) {
        appender->setLayout(JXFLogSimpleLayout::createLogLayout());
        for (const char* line : lines) appender->doAppend(jxfMake<JXFLogEvent>(nullptr, Info, JXFString::make(line)));
    }

    /// A ring of three files with one line each.
    JXFSharedPtr<JXFLogAppender> ring(unsigned fileSize = 0) {
        // The files are c1.log to c3.log, and each starts with the header "#". A size of 0 makes a
        // file full after its first line, so every further line moves the ring on by one.
        return jxfMake<JXFLogRollingFileAppender>(JXFString::make("ring"), JXFString::make("c"), JXFString::make("log"),
                                                  pathOf(folder.path()), fileSize, 3, JXFString::make("#"));
    }

    // The map sorts by name, so the expected lists must be in that order too, with capitals before
    // small letters. Links are followed: a link shows up with the content of its target.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            found[entry.path().filename()] = read_file(entry.path());
        return found;
    }

    /// The message of the exception that the text causes; empty when there is none.
    std::string configure(const std::string& text) {
        // The file is replaced on every call, but the loggers and appenders set up by an earlier
        // call are not reset here.
        write_file(properties, text);
        try {
            JXFLogPropertyConfigurator().configure(pathOf(properties));
        } catch (const JXFException& failure) {
            return failure.what()->c_str();
        }
        return "";
    }

    test_support::temp_folder folder;
    // Lies in the same folder as the logs and is built from `folder`, which must therefore be
    // declared first.
    const std::string properties = folder / "log.properties";
};

TEST_F(LogFiles, TheFileAppenderAddsToAnExistingLogUntilItIsClosed) {
    // The old content is longer than the new line, so writing from the start of the file would
    // leave a visible remainder.
    write_file(folder / "a.log", "a long line of an earlier run\n");
    const auto appender = jxfMake<JXFLogFileAppender>(JXFString::make("file"), pathOf(folder / "a.log"));
    logTo(appender, {"new"});
    appender->close();
    // After closing, the appender drops lines instead of opening its file again.
    logTo(appender, {"dropped"});
    EXPECT_EQ(read_file(folder / "a.log"), "a long line of an earlier run\nnew\n");
}

// Each line it writes is followed by its own flush, so that a subclass that does more there sees every line.
TEST_F(LogFiles, TheFileAppenderFlushesItselfAfterEachLine) {
    struct Counting : JXFLogFileAppender {
        using JXFLogFileAppender::JXFLogFileAppender;
        // Counts and then passes the call on, so that the lines still reach the file.
        void flush() override {
            ++flushes;
            JXFLogFileAppender::flush();
        }
        int flushes = 0;
    };
    const auto appender = jxfMake<Counting>(JXFString::make("file"), pathOf(folder / "a.log"));
    logTo(appender, {"one", "two"});
    EXPECT_EQ(appender->flushes, 2);
    EXPECT_EQ(read_file(folder / "a.log"), "one\ntwo\n");
}

TEST_F(LogFiles, EightThreadsOnTheirOwnLoggersWriteWholeLinesIntoOneFile) {
    constexpr int threadCount = 8;
    constexpr int linesEach = 300;
    const auto appender = JXFLogFileAppender::createLogAppender();
    // The target is given by options, and its folder does not exist yet.
    appender->setOption(JXFString::make("filepath"), JXFString::make(folder / "new"));
    appender->setOption(JXFString::make("filename"), JXFString::make("all.log"));
    appender->setLayout(JXFLogDetailedLayout::createLogLayout());
    JXFLog::rootLogger()->setLevel(Info);
    {
        // The threads are joined when this block ends, so the file is read only after the last
        // line has been written.
        std::vector<std::jthread> threads;
        threads.reserve(threadCount);
        for (int thread = 0; thread < threadCount; ++thread)
            threads.emplace_back([&, thread] {
                // Two threads share a logger: threads 4 and 5 both use "2". Both add the same
                // appender to it, which must still write each line once. The thread number is
                // captured by value because the loop variable moves on.
                const auto logger = JXFLog::logger(JXFString::make(thread / 2));
                logger->addAppender(appender);
                for (int line = 0; line < linesEach; ++line) JXF_LOG_INFO(logger, "<%d %d>", thread, line);
            });
    }

    // Holds the line number due next for each thread. Threads may interleave freely, but a lost,
    // doubled or reordered line no longer fits its thread's count.
    std::vector<int> next(threadCount);
    std::istringstream text(read_file(folder / "new/all.log"));
    for (std::string line; std::getline(text, line);) {
        const int thread = line.at(line.find('<') + 1) - '0';
        // For the first line of thread 5 this is "] [2] Info          - <5 0>". The thread number
        // is read as one digit, so the test works for at most ten threads.
        const std::string ending = "] [" + std::to_string(thread / 2) + "] Info          - <" + std::to_string(thread) +
                                   ' ' + std::to_string(next.at(thread)++) + '>';
        // The date takes up the first 23 characters, so the thread part begins at index 23. Found
        // elsewhere, it would point to two lines run together.
        ASSERT_TRUE(line.ends_with(ending) && line.find("[ThreadId:") == 23) << line;
    }
    EXPECT_THAT(next, testing::Each(linesEach));
}

TEST_F(LogFiles, ARingOfThreeStaysThreeAndKeepsTheNewestLines) {
    const auto appender = ring();
    logTo(appender, {"a long first line", "2", "3", "4", "5"});
    EXPECT_THAT(files(), ElementsAre(Pair("c1.log", "#\n4\n"), Pair("c2.log", "#\n5\n"), Pair("c3.log", "#\n3\n")));

    logTo(appender, {"a long sixth line"});
    // Closing does not end the ring: after the sixth line in c3, the next ones go to c1, c2 and c3
    // as usual.
    appender->close();
    logTo(appender, {"7", "8", "9"});
    EXPECT_THAT(files(), ElementsAre(Pair("c1.log", "#\n7\n"), Pair("c2.log", "#\n8\n"), Pair("c3.log", "#\n9\n")));
}

TEST_F(LogFiles, ANewRunContinuesAfterTheNewestFileAndLeavesStrangersAlone) {
    // Each file is made one minute younger than the one before, in the order of the list. Within
    // the ring c2 is the newest, so the new run goes on with c3. c4 and C1 are younger still but
    // do not belong to the ring, and neither steers it nor gets changed.
    auto time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"c3.log", "c1.log", "c2.log", "c4.log", "C1.log"}) {
        write_file(folder / name, "old");
        std::filesystem::last_write_time(folder / name, time += std::chrono::minutes(1));
    }
    logTo(ring(), {"new"});
    EXPECT_THAT(files(), ElementsAre(Pair("C1.log", "old"), Pair("c1.log", "old"), Pair("c2.log", "old"),
                                     Pair("c3.log", "#\nnew\n"), Pair("c4.log", "old")));
}

TEST_F(LogFiles, NoAppenderWritesThroughALinkInPlaceOfItsFileAndEachSaysSoOnce) {
    // Both appenders send their complaints to this logger, so one recorder sees them in order.
    const auto complaints = RecordingAppender::on(JXFLog::logger("JXFLogFileAppender"));
    write_file(folder / "victim", "untouched");
    const auto ringAppender = ring();
    logTo(ringAppender, {"1"});
    // Planted where the ring goes next.
    std::filesystem::create_symlink(folder / "victim", folder / "c2.log");
    logTo(ringAppender, {"2", "3", "4"});
    EXPECT_THAT(files(), ElementsAre(Pair("c1.log", "#\n3\n"), Pair("c2.log", "untouched"), Pair("c3.log", "#\n4\n"),
                                     Pair("victim", "untouched")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "c2.log"));

    std::filesystem::create_symlink(folder / "victim", folder / "a.log");
    // The plain file appender has no other name to turn to, so its line is lost and the complaint
    // is what remains.
    logTo(jxfMake<JXFLogFileAppender>(JXFString::make("file"), pathOf(folder / "a.log")), {"5"});
    EXPECT_EQ(read_file(folder / "victim"), "untouched");
    EXPECT_THAT(complaints->lines,
                ElementsAre("Not writing the log file " + (folder / "c2.log") + ": a symbolic link is in its place",
                            "Not writing the log file " + (folder / "a.log") + ": a symbolic link is in its place"));
}

// A folder, or a file that this user may not open, where the ring goes next must not swallow the line.
TEST_F(LogFiles, TheRingPassesOverANameThatCannotBeOpened) {
    std::filesystem::create_directory(folder / "c2.log");
    const auto appender = ring();
    logTo(appender, {"1", "2"});
    EXPECT_EQ(read_file(folder / "c1.log"), "#\n1\n");
    EXPECT_EQ(read_file(folder / "c3.log"), "#\n2\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "c2.log"));

    std::filesystem::remove(folder / "c2.log");
    logTo(appender, {"3", "4"});
    EXPECT_EQ(read_file(folder / "c1.log"), "#\n3\n");
    EXPECT_EQ(read_file(folder / "c2.log"), "#\n4\n") << "the name is used again once it can be";
}

TEST_F(LogFiles, AFileIsUsedUntilItIsOverItsSize) {
    // With its line break this makes exactly 1024 bytes, the limit of 1 KiB. The header does not
    // count, and being at the limit is not yet being over it, so "crosses" still goes into the
    // same file and "next" starts the second.
    const std::string kilobyte(1023, 'x');
    logTo(ring(1), {kilobyte.c_str(), "crosses", "next"});
    EXPECT_THAT(files(), ElementsAre(Pair("c1.log", "#\n" + kilobyte + "\ncrosses\n"), Pair("c2.log", "#\nnext\n")));

    // The size is given in KiB, so 2^22 means 2^32 bytes, which would become 0 in 32 bits. A limit
    // of 0 would put the two lines into different files.
    constexpr unsigned fourGibibytes = 1U << 22;
    logTo(ring(fourGibibytes), {"one", "two"});
    EXPECT_EQ(files()["c3.log"], "#\none\ntwo\n");
}

TEST_F(LogFiles, APropertyFileSetsUpLoggersAndAppenders) {
    // A logger line gives the level first and then the names of appenders, which may be defined
    // further down. Switching additivity off keeps the service's lines away from the console, even
    // its error.
    ASSERT_EQ(configure("# logging of the client\n"
                        "jxflog.rootlogger=info, console\n"
                        "jxflog.appender.console=JXFLogConsoleAppender\n"
                        "jxflog.appender.console.layout=JXFLogStandardLayout\n"
                        "jxflog.appender.console.level=warn\n"
                        "jxflog.logger.com.vktp.service=debug, file\n"
                        "jxflog.additivity.com.vktp.service=false\n"
                        "jxflog.appender.file=JXFLogFileAppender\n"
                        "jxflog.appender.file.filepath=" +
                        folder / "logs" + "\njxflog.appender.file.filename=client.log"),
              "");

    testing::internal::CaptureStderr();
    // The root logger lets this line through at info; it is the console appender's own level,
    // warn, that stops it.
    JXF_LOG_INFO(JXFLog::logger("other"), "below the console's threshold");
    JXF_LOG_WARN(JXFLog::logger("other"), "to the console");
    JXF_LOG_DEBUG(JXFLog::logger("com.vktp.service"), "to the file");
    JXF_LOG_ERROR(JXFLog::logger("com.vktp.service"), "only there");

    EXPECT_THAT(testing::internal::GetCapturedStderr(), MatchesRegex(".{23} - to the console\n"));
    EXPECT_THAT(read_file(folder / "logs/client.log"), MatchesRegex(".{23} - to the file\n.{23} - only there\n"));
}

TEST_F(LogFiles, TheGrammarIsLooseAboutCaseAndBlanks) {
    // The levels are set beforehand to tell an untouched level from a changed one: "kept" has an
    // empty level in the file and stays at Warn, while "a.b" goes back to Inherit.
    JXFLog::logger("kept")->setLevel(Warn);
    JXFLog::logger("a.b")->setLevel(Warn);
    // Keys ignore case and blanks around their parts, and appender names may contain blanks. A
    // class may also be named as its `typeid` gives it, with the length 18 in front. The second
    // definition of "my app" does not replace the first, an option for an undefined appender is
    // passed over, and a "#" inside a value is part of it.
    ASSERT_EQ(configure(" JXFLOG . RootLogger = DEBUG , my app \r\n"
                        "\n"
                        "jxflog.debug=TRUE\n"
                        "jxflog.threshold=warn\n"
                        "jxflog.logger.kept=,my app\n"
                        "jxflog.logger.a.b=inherited\n"
                        "jxflog.logger.root=error\n"
                        "jxflog.appender.my app=18JXFLogFileAppender\n"
                        "jxflog.appender.my app=JXFLogConsoleAppender\n"
                        "jxflog.appender.my app.LAYOUT=JXFLogSimpleLayout\n"
                        "jxflog.appender.nobody.layout.ConversionPattern=%m%n\n"
                        "jxflog.appender.my app.filename=  my #log=.txt  \n"
                        "jxflog.appender.my app.filepath=" +
                        folder.path()),
              "");

    // The logger has the appender itself and its parent, the root, has it too, so the line is
    // written once for each.
    JXF_LOG_WARN(JXFLog::logger("kept"), "twice");
    EXPECT_EQ(read_file(folder / "my #log=.txt"), "twice\ntwice\n");
    EXPECT_EQ(JXFLog::rootLogger()->level(), Debug);
    EXPECT_EQ(JXFLog::logger("root")->level(), Error);
    EXPECT_EQ(JXFLog::logger("kept")->level(), Warn);
    EXPECT_EQ(JXFLog::logger("a.b")->level(), Inherit);
}

TEST_F(LogFiles, BadLinesGiveTheirMessage) {
    const std::string syntax = "Parsing error at line 2 of " + properties;
    // Each case is the second line of a file whose first line defines appender "c", hence the line
    // number in the syntax message. A root logger cannot do without a level, although other
    // loggers can. An unknown class is not reported where the appender is defined but where a
    // logger asks for it.
    const std::pair<const char*, std::string> cases[] = {
        {"log.rootlogger=info", syntax},
        {"jxflog.debug=yes", syntax},
        {"jxflog.logger.a=detaileddebug", syntax},
        {"jxflog.logger.a.=info", syntax},
        {"jxflog.logger.a=info,", syntax},
        {"jxflog.appender.my_app=JXFLogConsoleAppender", syntax},
        {"jxflog.appender.c.layout=", syntax},
        {"jxflog.rootlogger=,c", "Unable to create LogLevel from "},
        {"jxflog.appender.c.level=loud", "Unable to create LogLevel from loud"},
        {"jxflog.appender.c.layouts=red", "Unable to set appender option layouts"},
        {"jxflog.appender.d.level=info", "Unable to find appender d"},
        {"jxflog.logger.a=info,c,d", "Unable to find appender d"},
        {"jxflog.appender.d=NoSuchClass\njxflog.logger.a=,d", "Unable to find appender d"},
        {"jxflog.rootlogger=fatal, c # comment", syntax},
    };
    for (const auto& [line, message] : cases)
        EXPECT_EQ(configure(std::string("jxflog.appender.c=JXFLogConsoleAppender\n") + line), message) << line;
    EXPECT_EQ(JXFLog::rootLogger()->level(), Fatal) << "the handler runs before the stray text is seen";
    // A property file that does not exist is an error, not an empty configuration.
    EXPECT_THROW(JXFLogPropertyConfigurator().configure(pathOf(folder / "missing")), JXFException);
}

}  // namespace
