#pragma once

#include "jxf/Log/JXFLog.h"
#include "jxf/Util/JXFClock.h"
#include "vktp/VKTPMessage.h"
#include "vktp/VKTPReliableMessagingRecords.h"

/// One engine's log, for use with the JXF_LOG macros. Each line starts with the engine's instance number. It is silent
/// until a logon whose configuration names a logger.
class VKTPReliableLog {
public:
    static constexpr const char* startMarker = "***** start marker *****";
    static constexpr const char* stopMarker = "***** stop marker *****";

    VKTPReliableLog();

    /// Logs below the logger of that name from now on; a blank name switches the log off.
    void attachTo(const JXFConstStringPtr& loggerName);

    bool isEnabledFor(JXFLogLevel level) const { return logger_ && logger_->isEnabledFor(level); }
    JXF_PRINTF(3, 4) void logFormat(JXFLogLevel level, const char* format, ...) const;

    void displayReliableMessagingSettings(const VKTPReliableMessagingSettings& current,
                                          const VKTPReliableMessagingSettings* requested = nullptr) const;
    /// The addressing and sequencing of an instant message or an acknowledgement; never its text.
    void logMessageContent(const VKTPMessage& message, bool sent, unsigned notifierID, unsigned defaultID) const;
    /// Says how long `operation` has taken, unless that is too short to measure.
    void logProcessingTime(const char* operation, JXFClock::time_point start) const;

private:
    const unsigned instanceNumber_;
    JXFSharedPtr<JXFLogLogger> logger_;
};

inline const VKTPReliableLog* jxfLogTarget(const VKTPReliableLog& log) { return &log; }

// Times as log lines show them.
inline double inSeconds(JXFClock::duration duration) { return std::chrono::duration<double>(duration).count(); }
inline long long inMicroseconds(JXFClock::duration duration) { return duration.count(); }
inline long long inMicroseconds(JXFClock::time_point time) { return time.time_since_epoch().count(); }
