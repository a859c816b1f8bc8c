/*
 * Compares how many lines per second our logger and spdlog write to a file, each formatting the
 * same 200,000 messages in a temporary folder of its own. Setting up the loggers is left out of
 * the time on both sides.
 */
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "figure.h"
#include "jxf/JXFFoundationLib.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Log/JXFLogFileAppender.h"
#include "test_support/files.h"

namespace {

constexpr int lineCount = 200'000;

double ourRate() {
    const test_support::temp_folder folder;
    JXFFoundationLib::jxfInit();
    const auto path = jxfMake<JXFPath>(JXFString::make(folder / "ours.log"));
    JXFLog::rootLogger()->addAppender(jxfMake<JXFLogFileAppender>(JXFString::make("file"), path));
    JXFLog::rootLogger()->setLevel(JXFLogLevel::Info);
    const auto logger = JXFLog::logger("benchmark");
    const double seconds = bench::seconds([&] {
        for (int line = 0; line < lineCount; ++line) JXF_LOG_INFO(logger, "message %d sent to %s", line, "alice");
    });
    // Comes after the timed part, so shutting the library down does not count against our rate.
    JXFFoundationLib::jxfDestroy(1);
    return lineCount / seconds;
}

// The same line, handed to the system at once as ours is.
double spdlogRate() {
    // Declared before the logger, so the logger and its file sink are gone before the folder is.
    const test_support::temp_folder folder;
    spdlog::logger logger("benchmark", std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder / "spdlog.log"));
    logger.set_pattern("%Y/%m/%d %H:%M:%S.%e - %v");
    logger.flush_on(spdlog::level::info);
    return lineCount / bench::seconds([&] {
               for (int line = 0; line < lineCount; ++line) logger.info("message {} sent to {}", line, "alice");
           });
}

const bench::figure logFileRate("log_file_rate", "lines/s", ourRate, spdlogRate, bench::at_least(1.0),
                                {.at_least = 15});

}  // namespace
