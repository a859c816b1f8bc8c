#pragma once

#include "jxf/Log/JXFLogLogger.h"

/// The process's registry of loggers. Nothing is printed until the root logger has a level and an appender.
/// Any thread may use it. Outside jxfInit ... jxfDestroy it hands out loggers that enable nothing.
class JXF_API JXFLog {
public:
    JXFLog() = delete;

    static JXFSharedPtr<JXFLogLogger> rootLogger();

    /// The logger of that name, made as a child of the root on first request. Dots in names make no hierarchy.
    static JXFSharedPtr<JXFLogLogger> logger(const char* name);
    static JXFSharedPtr<JXFLogLogger> logger(const JXFConstStringPtr& name);

    /// Logs "name - value" at info level on the performance logger, which enables every level.
    static void logCounter(const JXFConstStringPtr& name, int value);
    static void setPerfAppender(const JXFSharedPtr<JXFLogAppender>& appender);

    /// Flushes every logger.
    static void flush();
    /// Closes and detaches every appender and starts over with no loggers but a fresh root.
    static void shutdown();

    static void jxfInternalInit();
    static void jxfInternalDestroy(int waitForThreads);
};

/// A source file's handle on a registry logger; it follows the registry through shutdowns and restarts.
///
///     constinit JXFNamedLogger logger{"FNDCore"};
///     JXF_LOG_DEBUG(logger, "Posting %s", event->toString());
class JXF_API JXFNamedLogger {
public:
    explicit constexpr JXFNamedLogger(const char* name) : name_(name) {}

    JXFSharedPtr<JXFLogLogger> get() const { return JXFLog::logger(name_); }

    bool isEnabledFor(JXFLogLevel level) const {
        return thresholdCache_.passes(level, [this] { return threshold(); });
    }
    [[gnu::format(printf, 3, 4)]] void logFormat(JXFLogLevel level, const char* format, ...) const;

private:
    int threshold() const;

    const char* name_;
    JXFLogThresholdCache thresholdCache_;
};

inline const JXFNamedLogger* jxfLogTarget(const JXFNamedLogger& logger) { return &logger; }
inline JXFLogLogger* jxfLogTarget(const JXFSharedPtr<JXFLogLogger>& logger) { return logger.get(); }

/// Logs a printf-style line through a JXFNamedLogger or a JXFSharedPtr<JXFLogLogger>; an empty pointer logs nothing.
/// The format's arguments are evaluated only when the level is enabled.
#define JXF_LOG(logger, level, ...)                                                                 \
    do {                                                                                            \
        const auto& jxfLogSource = (logger);                                                        \
        if (auto* jxfLogTo = jxfLogTarget(jxfLogSource); jxfLogTo && jxfLogTo->isEnabledFor(level)) \
            jxfLogTo->logFormat(level, __VA_ARGS__);                                                \
    } while (false)

#define JXF_LOG_DETAIL(logger, ...) JXF_LOG(logger, JXFLogLevel::DetailedDebug, __VA_ARGS__)
#define JXF_LOG_DEBUG(logger, ...) JXF_LOG(logger, JXFLogLevel::Debug, __VA_ARGS__)
#define JXF_LOG_INFO(logger, ...) JXF_LOG(logger, JXFLogLevel::Info, __VA_ARGS__)
#define JXF_LOG_WARN(logger, ...) JXF_LOG(logger, JXFLogLevel::Warn, __VA_ARGS__)
#define JXF_LOG_ERROR(logger, ...) JXF_LOG(logger, JXFLogLevel::Error, __VA_ARGS__)
#define JXF_LOG_FATAL(logger, ...) JXF_LOG(logger, JXFLogLevel::Fatal, __VA_ARGS__)
