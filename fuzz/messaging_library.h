// What the fuzzers of the messaging library share.
#pragma once

#include <string>
#include <string_view>

#include "jxf/Log/JXFLog.h"
#include "jxf/Log/JXFLogAppender.h"
#include "jxf/Network/JXFNetworkInterfaceWatcher.h"
#include "jxf_fixture/Foundation.h"
#include "jxf_fixture/ScriptedConnection.h"
#include "vktp/VKTPLite.h"

/// Starts the library, once for the process, with a stopped clock and a log that goes nowhere.
inline void start_library() {
    struct discarding_appender : JXFLogAppender {
        void close() override {}
        void append(const Line&) override {}
    };
    // With a listener that stays, the watcher's thread does not start and stop for each input.
    static JXFSharedPtr<jxf_fixture::EventRecorder> watcher_listener;
    if (watcher_listener) return;

    setenv("JXF_LOCAL_ADDRESS", "127.0.0.1", 1);
    VKTPInitialize(0, 16);
    JXFApplication::proxyRun();
    JXFClock::setFrozen(true);
    JXFLog::rootLogger()->addAppender(jxfMake<discarding_appender>());
    watcher_listener = jxfMake<jxf_fixture::EventRecorder>();
    JXFNetworkInterfaceWatcher::get()->add(watcher_listener);
    std::atexit(VKTPCleanup);
}

/// Log lines read the input too, but they are slow; so they are built for one input in four.
inline void prepare_library_for(std::string_view input) {
    start_library();
    JXFLog::rootLogger()->setLevel(input.size() % 4 == 0 ? JXFLogLevel::All : JXFLogLevel::Off);
}
