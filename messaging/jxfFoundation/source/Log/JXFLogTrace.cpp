/*
 * Logs one line when a scope is entered and another when it is left, with elapsed and processor
 * time if asked for. The constructor decides once whether the trace is enabled and takes the
 * starting times, from which the destructor works out the differences.
 */
#include "jxf/Log/JXFLogTrace.h"

#include <ctime>

#include "jxf/Log/JXFLog.h"
#include "jxf/Util/JXFTime.h"

namespace {

/// The calling thread's processor time in milliseconds, or -1 when the system cannot tell.
std::int64_t currentThreadTime() {
    timespec time{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0) return -1;
    // 2 s and 345678901 ns give 2345; the rest of a millisecond is cut off.
    return std::int64_t{time.tv_sec} * 1000 + time.tv_nsec / 1'000'000;
}

}  // namespace

JXFLogTrace::JXFLogTrace(JXFSharedPtr<JXFLogLogger> logger, JXFConstStringPtr name, JXFLogLevel level, int flags)
    : logger_(std::move(logger)),
      name_(JXFString::make(name)),
      level_(level),
      enabled_(logger_ && logger_->isEnabledFor(level)),
      measuring_((flags & MeasureTimes) != 0) {
    if (!enabled_) return;
    logger_->logFormat(level_, "%s Entry [ ]", name_->c_str());
    if (!measuring_) return;
    entryTime_ = JXFTime::now();
    entryThreadTime_ = currentThreadTime();
}

JXFLogTrace::~JXFLogTrace() {
    // A higher count means that an exception is ending this scope, which is warned of even when
    // the trace is disabled.
    if (std::uncaught_exceptions() > exceptionsAtEntry_)
        JXF_LOG_WARN(logger_, "%s StackUnwinding %s", name_->c_str(), measurements().c_str());
    else if (enabled_)
        JXF_LOG(logger_, level_, "%s Exit %s", name_->c_str(), measurements().c_str());
}

std::string JXFLogTrace::measurements() const {
    if (!enabled_) return "";
    if (!measuring_) return "[ ]";
    const std::int64_t elapsed = JXFTime::now() - entryTime_;
    const std::int64_t processorTime = currentThreadTime() - entryThreadTime_;
    return "[ ET: " + std::to_string(elapsed) + " CT: " + std::to_string(processorTime) + " ]";
}
