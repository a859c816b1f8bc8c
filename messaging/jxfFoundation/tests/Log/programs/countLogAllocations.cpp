// Prints how often disabled and enabled log calls allocate. It replaces operator new, so it is a program of its own.

#include <cstdio>
#include <cstdlib>

#include "jxf/JXFFoundationLib.h"
#include "jxf/Log/JXFLog.h"

namespace {

constinit JXFNamedLogger fileLogger{"file"};
int allocations = 0;

int allocationsWhileLogging(const JXFSharedPtr<JXFLogLogger>& logger) {
    const int before = allocations;
    JXF_LOG_DEBUG(fileLogger, "%s", JXFString::make(1)->c_str());
    JXF_LOG_DEBUG(logger, "%s", JXFString::make(2)->c_str());
    logger->logFormat(JXFLogLevel::Debug, "%1000d", 3);
    return allocations - before;
}

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    return std::malloc(size);
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

int main() {
    JXFFoundationLib::jxfInit();
    const auto logger = fileLogger.get();
    JXFLog::rootLogger()->setLevel(JXFLogLevel::Info);
    const int disabled = allocationsWhileLogging(logger);
    JXFLog::rootLogger()->setLevel(JXFLogLevel::Debug);
    std::printf("disabled: %d, enabled: %s\n", disabled, allocationsWhileLogging(logger) > 0 ? "some" : "none");
    JXFFoundationLib::jxfDestroy(1);
}
