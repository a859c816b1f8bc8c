#pragma once

#include <cstdint>
#include <exception>

#include "jxf/Log/JXFLogLogger.h"

/// Logs the entry into and the exit from the scope that holds it; an exit by exception is logged as a warning.
/// It belongs to the thread that made it.
class JXF_API JXFLogTrace : public virtual JXFObject {
public:
    enum Flags {
        MeasureTimes = 1,  ///< The exit line shows elapsed microseconds and the thread's processor milliseconds.
        MemoryUsage = 2,   ///< Accepted; it adds nothing to the lines.
    };

    /// A trace that logs nothing.
    JXFLogTrace() = default;
    JXFLogTrace(JXFSharedPtr<JXFLogLogger> logger, JXFConstStringPtr name, JXFLogLevel level = JXFLogLevel::Debug,
                int flags = 0);
    JXFLogTrace(const JXFLogTrace&) = delete;
    JXFLogTrace& operator=(const JXFLogTrace&) = delete;
    ~JXFLogTrace() override;

private:
    std::string measurements() const;

    JXFSharedPtr<JXFLogLogger> logger_;
    JXFConstStringPtr name_;
    JXFLogLevel level_ = JXFLogLevel::Debug;
    bool enabled_ = false;
    bool measuring_ = false;
    int exceptionsAtEntry_ = std::uncaught_exceptions();
    std::int64_t entryTime_ = 0;
    std::int64_t entryThreadTime_ = 0;
};
