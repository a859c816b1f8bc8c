#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jxf/JXFFoundationLib.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Log/JXFLogAppender.h"

/// Keeps the bare messages that reach it.
struct RecordingAppender : JXFLogAppender {
    /// Attaches a new one and opens the logger to every level.
    static JXFSharedPtr<RecordingAppender> on(const JXFSharedPtr<JXFLogLogger>& logger) {
        auto appender = jxfMake<RecordingAppender>();
        appender->setLayout(nullptr);
        logger->addAppender(appender);
        logger->setLevel(JXFLogLevel::All);
        return appender;
    }

    void append(const Line& line) override { lines.emplace_back(line->view()); }
    void flush() override { ++flushes; }
    void close() override { closed = true; }

    std::vector<std::string> lines;
    int flushes = 0;
    bool closed = false;
};

struct Logging : testing::Test {
    Logging() { JXFFoundationLib::jxfInit(); }
    ~Logging() override { JXFFoundationLib::jxfDestroy(1); }
};
