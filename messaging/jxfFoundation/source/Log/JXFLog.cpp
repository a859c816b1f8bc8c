/*
 * Hands out loggers by name from one registry for the process, in which named loggers and the
 * performance logger have the root as parent. `jxfInternalInit` creates the registry, `shutdown`
 * puts a fresh one in its place, and `jxfInternalDestroy` leaves none. While there is none, each
 * request gets a new logger that is not remembered. `registryMutex` guards the pointer and the
 * map, and work that reaches appenders is done after it is released.
 */
#include "jxf/Log/JXFLog.h"

#include <map>
#include <memory>
#include <utility>

#include "Log/JXFLogSpares.h"

namespace {

using Logger = JXFSharedPtr<JXFLogLogger>;

Logger makeLogger(const char* name) { return jxfMake<JXFLogLogger>(JXFString::make(name)); }

struct Registry {
    Registry() {
        performance->setParent(root);
        performance->setLevel(JXFLogLevel::All);
    }

    // The caller must hold `registryMutex`. The root and performance loggers are not in `named`,
    // so asking for either name here gives a separate child of the root.
    Logger findOrCreate(const char* name) {
        if (const auto known = named.find(name); known != named.end()) return known->second;
        Logger logger = makeLogger(name);
        logger->setParent(root);
        named.emplace(name, logger);
        return logger;
    }

    std::vector<Logger> all() const {
        std::vector<Logger> loggers;
        for (const auto& [name, logger] : named) loggers.push_back(logger);
        loggers.insert(loggers.end(), {performance, root});
        return loggers;
    }

    const Logger root = makeLogger("root");
    const Logger performance = makeLogger("performance");
    std::map<std::string, Logger, std::less<>> named;
};

// Appenders are never called under this lock, so they may ask for loggers themselves.
constinit std::mutex registryMutex;
// Not a smart pointer: threads may still log while the process runs its static destructors.
constinit Registry* registry = nullptr;

Logger performanceLogger() {
    const std::lock_guard lock(registryMutex);
    return registry ? registry->performance : makeLogger("performance");
}

// Call it once `registry` no longer points to `old` and the lock is released. Callers may still
// hold loggers from the old registry; taking away their appenders stops those from writing to the
// old targets.
void retire(std::unique_ptr<Registry> old) {
    JXFLogThresholdCache::invalidateAll();
    if (!old) return;
    for (const Logger& logger : old->all()) logger->removeAllAppenders();
}

}  // namespace

Logger JXFLog::rootLogger() {
    const std::lock_guard lock(registryMutex);
    return registry ? registry->root : makeLogger("root");
}

Logger JXFLog::logger(const char* name) {
    // Comparing a null pointer with the map's string keys would be undefined.
    if (!name) name = "";
    const std::lock_guard lock(registryMutex);
    return registry ? registry->findOrCreate(name) : makeLogger(name);
}

Logger JXFLog::logger(const JXFConstStringPtr& name) { return logger(name ? name->c_str() : ""); }

void JXFLog::logCounter(const JXFConstStringPtr& name, int value) {
    performanceLogger()->info(name + JXFString::make(" - ") + JXFString::make(value));
}

void JXFLog::setPerfAppender(const JXFSharedPtr<JXFLogAppender>& appender) {
    performanceLogger()->addAppender(appender);
}

void JXFLog::flush() {
    std::unique_lock lock(registryMutex);
    const auto loggers = registry ? registry->all() : std::vector<Logger>();
    // The copied pointers keep the loggers alive even if another thread shuts the registry down
    // during the flush.
    lock.unlock();
    for (const Logger& logger : loggers) logger->flush();
}

void JXFLog::shutdown() {
    std::unique_lock lock(registryMutex);
    if (!registry) return;
    // The swap happens under the lock, so other threads find either the old registry or the new
    // one, never a null pointer in between.
    std::unique_ptr<Registry> old(std::exchange(registry, new Registry));
    lock.unlock();
    retire(std::move(old));
}

void JXFLog::jxfInternalInit() {
    const std::lock_guard lock(registryMutex);
    if (!registry) registry = new Registry;
}

void JXFLog::jxfInternalDestroy(int) {
    jxfLogAppenderReleaseSpares();
    jxfLogLoggerReleaseSpares();
    std::unique_lock lock(registryMutex);
    std::unique_ptr<Registry> old(std::exchange(registry, nullptr));
    lock.unlock();
    retire(std::move(old));
}

int JXFNamedLogger::threshold() const { return get()->threshold(); }

void JXFNamedLogger::logFormat(JXFLogLevel level, const char* format, ...) const {
    va_list arguments;
    va_start(arguments, format);
    get()->logFormatWithVList(level, nullptr, 0, format, arguments);
    va_end(arguments);
}
