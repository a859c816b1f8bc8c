/*
 * Checks the path of a log line from the logger, through level and parent checks, formatting and
 * layout, to the appenders. Recording appenders stand at the end of that path and are compared
 * with the expected lines. Several tests concern the record and text buffer that a thread uses
 * again for its next line: special appenders keep them, log from within a delivery, or hand them
 * to another thread. The rest covers the registry's shutdown and restart, the filter, the appender
 * factory and the entry and exit traces.
 */
#include <gmock/gmock.h>

#include <array>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "RecordingAppender.h"
#include "jxf/JXFException.h"
#include "jxf/Log/JXFLogFilterAppender.h"
#include "jxf/Log/JXFLogTrace.h"
#include "test_support/process.h"

namespace {

using enum JXFLogLevel;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

// Constant initialisation makes it usable before any constructor has run. It outlives each
// shutdown and restart below, and has to find the logger called "file" anew afterwards.
constinit JXFNamedLogger fileLogger{"file"};

const std::string date = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";

TEST_F(Logging, LevelsComeFromTheNearestAncestorThatHasOne) {
    const auto parent = JXFLog::logger("a");
    const auto child = JXFLog::logger("a.b");
    // Inherit is a setting for loggers and not a level a line can have, so it is never enabled
    // here, whatever the parents say.
    EXPECT_FALSE(child->isEnabledFor(Inherit));

    JXFLog::rootLogger()->setLevel(Info);
    parent->setLevel(Error);
    EXPECT_TRUE(child->isInfoEnabled()) << "dots make no hierarchy";
    EXPECT_FALSE(child->isDebugEnabled());

    child->setParent(parent);
    // This would close a circle and is ignored. The parent's Error still decides for the child, so
    // a warning is off; once the parent inherits, the root's Info applies.
    parent->setParent(child);
    EXPECT_FALSE(child->isWarnEnabled());
    parent->setLevel(Inherit);
    EXPECT_TRUE(child->isInfoEnabled()) << "the circle was refused, so the root still decides";

    auto shortLived = jxfMake<JXFLogLogger>();
    shortLived->setLevel(All);
    child->setParent(shortLived);
    EXPECT_TRUE(child->isDebugEnabled());
    // A child does not keep its parent alive. With the parent gone it does not fall back to the
    // root either: even fatal lines are off.
    shortLived.reset();
    EXPECT_FALSE(child->isFatalEnabled());

    // The same name gives the same logger and case matters. A logger named "root" is an ordinary
    // one and not the root.
    EXPECT_EQ(JXFLog::logger(JXFString::make("a")), parent);
    EXPECT_NE(JXFLog::logger("A"), parent);
    EXPECT_NE(JXFLog::logger("root"), JXFLog::rootLogger());
}

TEST_F(Logging, OnlyTheOriginatingLoggersAdditivityCounts) {
    const auto middle = JXFLog::logger("middle");
    const auto leaf = JXFLog::logger("leaf");
    leaf->setParent(middle);
    middle->setIsAdditive(false);
    const auto atRoot = RecordingAppender::on(JXFLog::rootLogger());
    const auto atMiddle = RecordingAppender::on(middle);
    // The appender is already there; adding it again must not double its lines.
    middle->addAppender(atMiddle);

    // The line starts at `leaf`, which is additive, so it passes `middle` and reaches the root,
    // although `middle` is not. A line that starts at `middle` stops there.
    leaf->info(JXFString::make("leaf"));
    middle->info(JXFString::make("middle"));
    // Info lines do not flush; the warning below causes the one flush that is counted at the end.
    EXPECT_EQ(atMiddle->flushes, 0);
    middle->warn(JXFString::make("warning"));
    JXFLog::logCounter(JXFString::make("calls"), 12);

    EXPECT_THAT(atMiddle->lines, ElementsAre("leaf", "middle", "warning"));
    EXPECT_THAT(atRoot->lines, ElementsAre("leaf", "calls - 12"));
    EXPECT_EQ(atMiddle->flushes, 1);
}

TEST_F(Logging, RemovingAppendersLeavesTheAncestorsOpen) {
    const auto child = JXFLog::logger("child");
    const auto atRoot = RecordingAppender::on(JXFLog::rootLogger());
    const auto atChild = RecordingAppender::on(child);

    // Takes away and closes the child's own appenders, but does not touch those of its ancestors.
    child->removeAllAppenders();
    EXPECT_TRUE(atChild->closed);
    EXPECT_FALSE(atRoot->closed);
    // The child has no appenders left, yet the call goes on up and closes the root's.
    child->closeAllAppenders();
    EXPECT_TRUE(atRoot->closed);
}

TEST_F(Logging, AFilesLoggerFollowsTheRegistryThroughShutdownAndRestart) {
    const auto first = RecordingAppender::on(JXFLog::rootLogger());
    const auto held = JXFLog::logger("held");
    JXF_LOG_INFO(fileLogger, "one");

    JXFLog::shutdown();
    // A logger still held from before the shutdown stays valid but is disabled for good levels and
    // bad, even Fatal.
    EXPECT_FALSE(held->isFatalEnabled());
    // Asking for a logger after the shutdown creates a new one, and the file's logger must reach
    // this one and not the one it used for "one".
    const auto second = RecordingAppender::on(JXFLog::logger("file"));
    JXF_LOG_INFO(fileLogger, "two");

    JXFFoundationLib::jxfDestroy(1);
    // With the library taken down, the root can still be called, but setting its level enables
    // nothing, and the factory creates no appenders until the library is initialised again.
    JXFLog::rootLogger()->setLevel(All);
    EXPECT_FALSE(fileLogger.isEnabledFor(Fatal));
    EXPECT_FALSE(JXFLogAppenderFactory::createAppender("JXFLogConsoleAppender"));

    JXFFoundationLib::jxfInit();
    const auto third = RecordingAppender::on(JXFLog::logger("file"));
    JXF_LOG_INFO(fileLogger, "three");

    EXPECT_THAT(first->lines, ElementsAre("one"));
    EXPECT_TRUE(first->closed);
    EXPECT_THAT(second->lines, ElementsAre("two"));
    EXPECT_THAT(third->lines, ElementsAre("three"));
}

TEST_F(Logging, FormatsTextOfAnyLengthAndSkipsEmptyText) {
    const auto logger = JXFLog::logger("format");
    const auto log = RecordingAppender::on(logger);
    // With the closing null byte, 511 characters just fill 512 bytes and 512 characters just
    // exceed them; the last text is far longer than either.
    const std::string lengths[] = {std::string(511, 'a'), std::string(512, 'b'), std::string(100'000, 'c')};

    for (const std::string& text : lengths) JXF_LOG_INFO(logger, "%s", text.c_str());
    JXF_LOG_INFO(logger, "%s", "");
    // An empty logger pointer is allowed and simply logs nothing.
    JXF_LOG_INFO(JXFSharedPtr<JXFLogLogger>(), "no logger, no line");

    EXPECT_THAT(log->lines, testing::ElementsAreArray(lengths));
}

/// Holds on to what reaches it, in each of the ways an appender can.
struct KeepingAppender : JXFLogAppender {
    // The references are taken before the base class formats the line and calls `append`, so the
    // event, its message and its bytes are all held while later lines are made.
    void doAppend(const JXFSharedPtr<const JXFLogEvent>& event) override {
        records.push_back(event);
        messages.push_back(event->message());
        bytes.push_back(event->message()->toUTF8());
        JXFLogAppender::doAppend(event);
        // A line logged while this one is being delivered.
        if (records.size() == 1) JXF_LOG_INFO(JXFLog::logger("keeping"), "nested %d", 2);
    }
    void append(const Line& line) override { lines.push_back(line); }
    void close() override {}

    std::vector<JXFSharedPtr<const JXFLogEvent>> records;
    std::vector<Line> lines;
    std::vector<JXFSharedPtr<JXFString>> messages;
    std::vector<JXFSharedPtr<JXFBuffer<char>>> bytes;
};

// A thread reuses the record and the text of its last line, which must never change what somebody still holds.
TEST_F(Logging, RecordsAndTextsThatAppendersKeepStayAsTheyWere) {
    const auto logger = JXFLog::logger("keeping");
    logger->setLevel(All);
    const auto keeper = jxfMake<KeepingAppender>();
    keeper->setLayout(jxfMake<JXFLogSimpleLayout>());
    logger->addAppender(keeper);
    const auto plain = RecordingAppender::on(JXFLog::logger("plain"));

    JXF_LOG_INFO(logger, "first %d", 1);
    JXF_LOG_WARN(logger, "third %d", 3);
    // These lines go to another logger on the same thread, and would overwrite the kept record and
    // text if those were taken for reuse.
    for (int line = 0; line < 3; ++line) JXF_LOG_INFO(JXFLog::logger("plain"), "plain %d", line);
    JXF_LOG_ERROR(logger, "%s", "fourth");

    std::vector<std::string> seen, held, raw, formatted;
    // The same four messages are read by each of the ways they were kept; the formatted lines
    // differ just by their line break.
    for (std::size_t index = 0; index < keeper->records.size(); ++index) {
        seen.emplace_back(keeper->records[index]->message()->view());
        held.emplace_back(keeper->messages[index]->view());
        raw.emplace_back(keeper->bytes[index]->view());
        formatted.emplace_back(keeper->lines.at(index)->view());
        EXPECT_EQ(keeper->records[index]->level(), index == 2 ? Warn : index == 3 ? Error : Info);
    }
    const auto expected = ElementsAre("first 1", "nested 2", "third 3", "fourth");
    EXPECT_THAT(seen, expected);
    EXPECT_THAT(held, expected);
    EXPECT_THAT(raw, expected);
    EXPECT_THAT(formatted, ElementsAre("first 1\n", "nested 2\n", "third 3\n", "fourth\n"));
    EXPECT_THAT(plain->lines, ElementsAre("plain 0", "plain 1", "plain 2"));
}

/// Logs a line of its own from inside the first line it is given, and reads that first line only afterwards.
struct NestingAppender : JXFLogAppender {
    void append(const Line& line) override {
        if (!nested) {
            // Must be set before the inner line is logged, since that line comes back into this
            // same function.
            nested = true;
            JXF_LOG_INFO(JXFLog::logger("nesting"), "inner %d", 2);
        }
        // Copied only after the inner line has gone through, so a shared buffer would show up here
        // as the wrong text.
        lines.emplace_back(line->view());
    }
    void close() override {}

    bool nested = false;
    std::vector<std::string> lines;
};

// The record and the buffer that a thread reuses are out while a line is delivered; a line logged meanwhile needs
// others, and the appenders after it still get the first line.
TEST_F(Logging, ALineLoggedWhileAnotherIsDeliveredLeavesItWhole) {
    const auto logger = JXFLog::logger("nesting");
    const auto nesting = jxfMake<NestingAppender>();
    nesting->setLayout(jxfMake<JXFLogSimpleLayout>());
    logger->addAppender(nesting);
    // Added last, so it gets the outer line after the nesting appender has returned. By then the
    // inner line has already passed through both, which explains why "inner 2" is first in both
    // lists.
    const auto after = RecordingAppender::on(logger);

    JXF_LOG_INFO(logger, "outer %d", 1);
    JXF_LOG_INFO(logger, "next %d", 3);

    EXPECT_THAT(nesting->lines, ElementsAre("inner 2\n", "outer 1\n", "next 3\n"));
    EXPECT_THAT(after->lines, ElementsAre("inner 2", "outer 1", "next 3"));
}

/// Hands each record and its line to a thread of its own, which reads them later and lets go of them when it likes.
struct HandingOnAppender : JXFLogAppender {
    HandingOnAppender() {
        setLayout(jxfMake<JXFLogSimpleLayout>());
        reader = std::jthread([this] {
            for (;;) {
                std::unique_lock lock(mutex);
                given.wait(lock, [this] { return !queue.empty(); });
                // Moved out of the queue, so that this thread holds the references and drops them
                // at the end of the round. The lock is released before the comparison, which lets
                // the logging thread make its next line meanwhile.
                auto [record, line] = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                // A pair without a record is the sign to stop. Nothing else ends the loop.
                if (!record) return;
                if (std::string(record->message()->view()) + "\n" != line->view()) ++torn;
            }
        });
    }
    void doAppend(const JXFSharedPtr<const JXFLogEvent>& event) override {
        // `append` is given only the line, so the record is passed to it through this member. It
        // is cleared right after delivery, because a reference left here would keep the record
        // from being reused and the test would prove nothing.
        current = event;
        JXFLogAppender::doAppend(event);
        current = nullptr;
    }
    void append(const Line& line) override { handOn(current, line); }
    void close() override {}
    void handOn(JXFSharedPtr<const JXFLogEvent> record, Line line) {
        const std::lock_guard lock(mutex);
        queue.emplace_back(std::move(record), std::move(line));
        given.notify_one();
    }

    JXFSharedPtr<const JXFLogEvent> current;
    std::mutex mutex;
    std::condition_variable given;
    std::deque<std::pair<JXFSharedPtr<const JXFLogEvent>, Line>> queue;
    int torn = 0;  // the reader's alone until it ends
    // Declared last and so destroyed first, while the queue and the mutex still exist. Its
    // destructor waits for the thread, so the stop pair must have been handed on by then.
    std::jthread reader;
};

// The thread's record and buffer are reused only once nobody holds them, also when the holder lives on another
// thread that lets go while the next line is being made.
TEST_F(Logging, WhatAnotherThreadHoldsIsNeverReused) {
    const auto logger = JXFLog::logger("handing");
    logger->setLevel(All);
    const auto appender = jxfMake<HandingOnAppender>();
    logger->addAppender(appender);
    // Many short lines give the reader many chances to let go of a record just while the next line
    // is being made.
    for (int line = 0; line < 2000; ++line) JXF_LOG_INFO(logger, "line %d of a few", line);
    appender->handOn(nullptr, nullptr);
    // `torn` is a plain number written by the reader, so it may be read only after the join.
    appender->reader.join();
    EXPECT_EQ(appender->torn, 0);
}

// Lines come out as printf writes them, whether the logger formats them itself or leaves them to the C library.
TEST_F(Logging, FormatsAsPrintfDoes) {
    const auto logger = JXFLog::logger("printf");
    const auto log = RecordingAppender::on(logger);
    std::vector<std::string> expected;
    // Formats the same values once with the C library, as the expected line, and once through the
    // logger. Each result must fit the 2048 bytes, or the expected text would be cut short.
    const auto both = [&](const char* format, auto... values) {
        std::array<char, 2048> text;
        std::snprintf(text.data(), text.size(), format, values...);
        expected.emplace_back(text.data());
        logger->logFormat(Info, format, values...);
    };
    both("message %d sent to %s", -42, "alice");
    // The smallest and largest values matter most: INT_MIN has no positive counterpart of its
    // type, so negating it before printing would overflow. The last part, "%%%d%%" with 0, gives
    // "%0%".
    both("%i %u %x %X %%%d%%", INT_MIN, UINT_MAX, 0xbeefu, 0xbeefu, 0);
    both("%ld %lu %lld %llu %zu %zd", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX, SIZE_MAX, ssize_t{-1});
    both("%lx %llX %zx %lu", ULONG_MAX, 0xabcdefULL, std::size_t{255}, 0UL);
    both("[%c%c] %s|%s", 'q', 'r', static_cast<const char*>(nullptr), "");
    // Widths, flags, precisions and the `hh` length are the forms that simple formatting does not
    // cover. With an 8-bit char, 300 comes out as 300 - 256 = 44.
    both("%5d|%-3s|%05.1f|%p|%hhd|%.2s|%#x|%+d", 7, "a", 2.25, static_cast<void*>(&expected), 300, "abc", 16, 5);
    both("%s and %d", std::string(600, 'x').c_str(), 1);
    // The two parts add up to 511 characters, the most that fits into 512 bytes with the closing
    // null byte.
    both("%s%s", std::string(510, 'y').c_str(), "z");
    EXPECT_THAT(log->lines, testing::ElementsAreArray(expected));
}

TEST_F(Logging, ADisabledCallAllocatesNothing) {
    // The counting takes place in a program of its own, so allocations made by the test framework
    // do not disturb it.
    EXPECT_EQ(test_support::run_program({test_support::built_file("bin/countLogAllocations")}).output,
              "disabled: 0, enabled: some\n");
}

TEST_F(Logging, LevelNamesConvertBothWays) {
    for (int value = 0; value <= static_cast<int>(Inherit); ++value) {
        const auto name = JXFLogLevelConverter::toString(JXFLogLevel{value});
        // Reading a name back ignores case. The loop ends with Inherit, the highest level; 9 lies
        // beyond the range and is refused below.
        name->toUppercase();
        EXPECT_EQ(JXFLogLevelConverter::fromString(name), JXFLogLevel{value});
    }
    EXPECT_EQ(JXFLogLevelConverter::fromString(JXFString::make("null")), Inherit);
    EXPECT_THROW(JXFLogLevelConverter::fromString(JXFString::make("verbose")), JXFFatalException);
    EXPECT_THROW(JXFLogLevelConverter::toString(JXFLogLevel{9}), JXFFatalException);
}

TEST_F(Logging, LayoutsShapeTheLine) {
    const auto logger = JXFLog::logger("core");
    const auto log = RecordingAppender::on(logger);
    const auto lineOf = [&](const char* layout, auto... details) {
        // Setting the option replaces the layout on the same appender, so each call shapes the
        // line that follows it.
        log->setOption(JXFString::make("LAYOUT"), JXFString::make(layout));
        logger->info(JXFString::make("héllo"), details...);
        return log->lines.back();
    };
    const std::string detailed = date + "\\[ThreadId:[0-9]+\\] \\[core\\] Info          - héllo";

    const std::string blob("a\0b", 3);
    // The blob contains a null byte, so the expected text needs its length: 6 bytes for "héllo", 1
    // for the break, 11 for "Blob Data: ", 3 for the blob and 1 for the last break make 22.
    EXPECT_EQ(lineOf("JXFLogSimpleLayout", blob.data(), 3), std::string("héllo\nBlob Data: a\0b\n", 22));
    EXPECT_THAT(lineOf(typeid(JXFLogStandardLayout).name()), MatchesRegex(date + " - héllo\n"));
    EXPECT_THAT(lineOf("JXFLogDetailedLayout"), MatchesRegex(detailed + "\n"));
    EXPECT_THAT(lineOf("JXFLogDetailedLayout", nullptr, 0, "a.cpp", 7), MatchesRegex(detailed + " : a.cpp : 7\n"));
    // An empty file name is left out together with its separator, while the line number stays.
    EXPECT_THAT(lineOf("JXFLogDetailedLayout", nullptr, 0, "", 7), MatchesRegex(detailed + " : 7\n"));
    EXPECT_EQ(lineOf("jxflogsimplelayout"), "héllo") << "an unknown name leaves no layout";
}

TEST_F(Logging, TheFilterIncludesThenExcludes) {
    const auto target = jxfMake<RecordingAppender>();
    // Neither the target's own level nor the missing layout of the filter keeps a line back: the
    // filter's decision is what counts.
    target->setLevel(Off);
    const auto filter = JXFLogFilterAppender::createLogAppender();
    filter->setAppender(target);
    filter->setLayout(nullptr);
    filter->setOption(JXFString::make("exclusionpattern"), JXFString::make("gamma"));
    JXFLog::rootLogger()->addAppender(filter);
    JXFLog::rootLogger()->setLevel(Info);

    // Without an inclusion pattern everything is let in, apart from what the exclusion names.
    JXF_LOG_INFO(fileLogger, "anything");
    filter->addInclusionPattern(JXFString::make("alpha"));
    filter->setOption(JXFString::make("inclusionPattern"), JXFString::make("beta"));
    // One matching inclusion is enough, anywhere in the text, but case counts, so "Alpha" is
    // dropped. "alpha gamma" is included first and then taken out by the exclusion.
    for (const char* line : {"beta first", "alpha gamma", "Alpha", "an alpha"}) JXF_LOG_INFO(fileLogger, "%s", line);

    EXPECT_THAT(target->lines, ElementsAre("anything", "beta first", "an alpha"));
}

TEST_F(Logging, TheFirstRegistrationOfANameStays) {
    JXFLogFilterAppender::JXFLogAppenderCreator latecomer;
    // The name is already taken, so this changes nothing, and creating by that name still gives
    // the console appender.
    JXFLogAppenderFactory::registerLogAppenderType(std::string("JXFLogConsoleAppender").c_str(), &latecomer);
    EXPECT_TRUE(JXFLogAppenderFactory::createAppender("JXFLogConsoleAppender").dynamicCast<JXFLogConsoleAppender>());

    JXFLogConsoleAppender::unregisterLogAppenderCreator();
    EXPECT_FALSE(JXFLogAppenderFactory::createAppender(typeid(JXFLogConsoleAppender)));
    // Removing a name that is no longer registered gives null and is not an error.
    EXPECT_EQ(JXFLogAppenderFactory::unregisterLogAppenderType("JXFLogConsoleAppender"), nullptr);
}

TEST_F(Logging, ATraceMarksEntryExitAndUnwinding) {
    const auto logger = JXFLog::logger("trace");
    const auto log = RecordingAppender::on(logger);
    logger->setLevel(Info);
    const auto name = JXFString::make("worker");
    // The trace is still in scope when the exception is thrown, so its destructor runs during
    // unwinding and writes a different line from a normal exit.
    const auto leaveByException = [&](JXFLogLevel level) {
        const JXFLogTrace trace(logger, name, level);
        throw std::runtime_error("leaving");
    };

    (void)JXFLogTrace(logger, name);
    // The default level of a trace lies below the logger's Info, so entry and exit stay silent.
    EXPECT_THAT(log->lines, IsEmpty());
    (void)JXFLogTrace(logger, name, Info, JXFLogTrace::MeasureTimes);
    EXPECT_ANY_THROW(leaveByException(Info));
    // At Debug the entry is not logged, but the unwinding still is, in a shorter form without
    // brackets. That is the last of the five lines below.
    EXPECT_ANY_THROW(leaveByException(Debug));

    EXPECT_THAT(log->lines, ElementsAre("worker Entry [ ]", MatchesRegex("worker Exit \\[ ET: [0-9]+ CT: [0-9]+ \\]"),
                                        "worker Entry [ ]", "worker StackUnwinding [ ]", "worker StackUnwinding "));
}

}  // namespace
