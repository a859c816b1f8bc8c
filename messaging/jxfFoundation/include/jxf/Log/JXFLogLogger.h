#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jxf/Log/JXFLogLevel.h"
#include "jxf/Threads/JXFSpinLock.h"

class JXFLogAppender;
class JXFLogEvent;

/// Remembers a logger's effective level until anything in the hierarchy changes, so that a level check takes no lock.
class JXF_API JXFLogThresholdCache {
public:
    /// The threshold of a logger that enables nothing.
    static constexpr int disabled = std::numeric_limits<int>::max();

    /// Whether `level` passes; `compute` yields the threshold when the remembered one is out of date.
    template <class Compute>
    bool passes(JXFLogLevel level, Compute compute) const {
        const std::uint64_t current = generation_.load(std::memory_order_acquire);
        std::uint64_t entry = entry_.load(std::memory_order_relaxed);
        if (entry >> 32 != current) [[unlikely]] {
            entry = current << 32 | static_cast<std::uint32_t>(compute());
            entry_.store(entry, std::memory_order_relaxed);
        }
        return static_cast<int>(level) >= static_cast<int>(static_cast<std::uint32_t>(entry));
    }

    /// Puts every cache out of date; call it after the change.
    static void invalidateAll() { ++generation_; }

private:
    static std::atomic<std::uint32_t> generation_;
    mutable std::atomic<std::uint64_t> entry_{0};  // generation in the high half, threshold in the low
};

/// A named source of log lines with a level, a parent and a set of appenders.
/// Any thread may use it; lines are delivered on the thread that logs them.
class JXF_API JXFLogLogger : public virtual JXFObject {
public:
    JXFLogLogger();
    /// A logger outside the registry; JXFLog::logger makes the usual kind.
    explicit JXFLogLogger(const JXFConstStringPtr& name);
    ~JXFLogLogger() override;

    /// A copy of the name; empty pointer for a default-constructed logger.
    JXFStringPtr name() const;

    JXFWeakPtr<JXFLogLogger> parent() const;
    /// The parent is held weakly. A parent that would close a circle is ignored.
    void setParent(JXFWeakPtr<JXFLogLogger> parent);

    /// The logger's own level, JXFLogLevel::Inherit unless one was set.
    JXFLogLevel level() const { return level_; }
    void setLevel(JXFLogLevel level);

    /// Whether this logger's lines also reach the appenders of all its ancestors.
    bool isAdditive() const { return additive_; }
    void setIsAdditive(bool additive) { additive_ = additive; }

    void addAppender(const JXFSharedPtr<JXFLogAppender>& appender);
    void removeAppender(const JXFSharedPtr<JXFLogAppender>& appender);
    /// Closes and detaches this logger's own appenders.
    void removeAllAppenders();
    /// Closes the appenders of this logger and of every ancestor; they stay attached.
    void closeAllAppenders();
    /// Flushes this logger's own appenders.
    void flush();

    bool isEnabledFor(JXFLogLevel level) const {
        return thresholdCache_.passes(level, [this] { return threshold(); });
    }
    bool isDetailedDebugEnabled() const { return isEnabledFor(JXFLogLevel::DetailedDebug); }
    bool isDebugEnabled() const { return isEnabledFor(JXFLogLevel::Debug); }
    bool isInfoEnabled() const { return isEnabledFor(JXFLogLevel::Info); }
    bool isWarnEnabled() const { return isEnabledFor(JXFLogLevel::Warn); }
    bool isErrorEnabled() const { return isEnabledFor(JXFLogLevel::Error); }
    bool isFatalEnabled() const { return isEnabledFor(JXFLogLevel::Fatal); }

    /// The one path that every line takes. The blob is printed after the line and is not copied.
    virtual void log(JXFLogLevel level, JXFStringPtr message, const char* blobData = nullptr, int blobLength = 0,
                     const char* file = nullptr, int line = 0);

    /// `log` at the level of the name; `details` are its blob, file and line arguments.
    ///@{
    void detailedDebug(JXFStringPtr message, auto... details) {
        log(JXFLogLevel::DetailedDebug, std::move(message), details...);
    }
    void debug(JXFStringPtr message, auto... details) { log(JXFLogLevel::Debug, std::move(message), details...); }
    void info(JXFStringPtr message, auto... details) { log(JXFLogLevel::Info, std::move(message), details...); }
    void warn(JXFStringPtr message, auto... details) { log(JXFLogLevel::Warn, std::move(message), details...); }
    void error(JXFStringPtr message, auto... details) { log(JXFLogLevel::Error, std::move(message), details...); }
    void fatal(JXFStringPtr message, auto... details) { log(JXFLogLevel::Fatal, std::move(message), details...); }
    ///@}

    /// printf-style logging of UTF-8 text of any length; an empty result logs nothing.
    ///@{
    [[gnu::format(printf, 3, 4)]] void logFormat(JXFLogLevel level, const char* format, ...);
    [[gnu::format(printf, 5, 6)]] void logFormatWithParms(JXFLogLevel level, const char* file, int line,
                                                          const char* format, ...);
    [[gnu::format(printf, 5, 0)]] void logFormatWithVList(JXFLogLevel level, const char* file, int line,
                                                          const char* format, va_list arguments);
    ///@}

private:
    friend class JXFNamedLogger;

    int threshold() const;
    /// The parent, if it still lives; unlike `parent().lock()`, copies no weak pointer on the way.
    JXFSharedPtr<JXFLogLogger> liveParent() const;
    /// The string of a formatted line.
    static JXFStringPtr lineText(std::string_view text);
    void callAllAppenders(const JXFSharedPtr<const JXFLogEvent>& event) const;
    void callMyAppenders(const JXFSharedPtr<const JXFLogEvent>& event) const;
    void closeMyAppenders() const;

    // Plain UTF-8, because a JXFString converts itself lazily and so cannot be shared between threads.
    const std::optional<std::string> name_;
    std::atomic<JXFLogLevel> level_{JXFLogLevel::Inherit};
    std::atomic<bool> additive_{true};
    JXFLogThresholdCache thresholdCache_;

    // Held only to copy, promote or swap the weak pointer, which every line does once for each ancestor.
    mutable JXFSpinLock parentLock_;
    JXFWeakPtr<JXFLogLogger> parent_;

    mutable std::recursive_mutex appendersMutex_;
    std::vector<JXFSharedPtr<JXFLogAppender>> appenders_;
    // Most loggers have none, and a line passes through each of its ancestors.
    std::atomic<bool> hasAppenders_{false};
};
