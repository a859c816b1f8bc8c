/*
 * Starts and stops the library's components in a fixed order and keeps the list of functions to
 * run at unloading. jxfInit runs the start functions from the top of the table and then registers
 * jxfDestroy in that list; jxfDestroy runs the stop functions from the bottom up. Registered
 * functions are called newest first, so whatever was registered after the library started is
 * cleaned up while the components still run.
 */
#include "jxf/JXFFoundationLib.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

#include "Diagnostics/JXFLeakCheck.h"
#include "Events/JXFTimerManager.h"
#include "JXFProcessWide.h"
#include "Network/JXFFastSocketManager.h"
#include "jxf/Events/JXFApplication.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Log/JXFLogFileAppender.h"
#include "jxf/Log/JXFLogFilterAppender.h"
#include "jxf/Log/JXFLogRollingFileAppender.h"
#include "jxf/Network/JXFNetworkInterfaceWatcher.h"
#include "jxf/Network/JXFSOCKSConnection.h"
#include "jxf/Network/JXFUDPConnection.h"
#include "jxf/Threads/JXFThread.h"

namespace {

struct Step {
    void (*start)();
    void (*stop)(int waitForThreads);
};

// Lets a class with the two internal functions be listed in the table by its type alone.
template <class Component>
constexpr Step stepOf{Component::jxfInternalInit, Component::jxfInternalDestroy};

/// Started from the top down and stopped from the bottom up: a component may use those above it.
constexpr Step steps[] = {
    {jxfLeakCheckInit, jxfLeakCheckDestroy},
    stepOf<JXFThread>,
    stepOf<JXFLog>,
    stepOf<JXFLogAppenderFactory>,
    stepOf<JXFLogConsoleAppender>,
    stepOf<JXFLogFileAppender>,
    stepOf<JXFLogFilterAppender>,
    stepOf<JXFLogRollingFileAppender>,
    stepOf<JXFLogLayoutFactory>,
    stepOf<JXFLogDetailedLayout>,
    stepOf<JXFLogSimpleLayout>,
    stepOf<JXFLogStandardLayout>,
    stepOf<JXFApplication>,
    stepOf<JXFTimerManager>,
    stepOf<JXFFastSocketManager>,
    stepOf<JXFNetworkConnectionFactory>,
    stepOf<JXFSOCKSConnection>,
    stepOf<JXFTCPConnection>,
    stepOf<JXFUDPConnection>,
    stepOf<JXFNetworkInterfaceWatcher>,
    // Handlers may use any component, so the run loops end before everything else.
    {[] {}, JXFApplication::jxfInternalStop},
};

using UnloadFunctions = std::vector<JXFInitializers::UnloadFunction>;

// A plain flag without a lock: jxfInit and jxfDestroy count on not being run at the same time.
bool started = false;
std::atomic<bool> unloadingNow{false};

bool isRegistered(JXFInitializers::UnloadFunction function) {
    const auto& functions = jxfProcessWide<UnloadFunctions>();
    return std::find(functions.begin(), functions.end(), function) != functions.end();
}

// The entry leaves the list before its function is called, so the function may change the list
// itself and is not called a second time for the same entry.
void removeAndCallNewest(int argument) {
    auto& functions = jxfProcessWide<UnloadFunctions>();
    const JXFInitializers::UnloadFunction newest = functions.back();
    functions.pop_back();
    newest(argument);
}

}  // namespace

void JXFFoundationLib::jxfInit() {
    if (started) return;
    started = true;
    for (const Step& step : steps) step.start();
    JXFInitializers::addAtUnLoadFunction(jxfDestroy);
}

void JXFFoundationLib::jxfDestroy(int waitForThreads) {
    if (!started) return;
    started = false;
    // Calls the functions registered after jxfDestroy, then jxfDestroy itself, which returns at
    // once because started is already false. If the call came from the list, the entry is gone and
    // nothing happens here.
    JXFInitializers::removeAtUnLoadFunction(jxfDestroy, waitForThreads);

    JXFInitializers::setUnloading(true);
    std::for_each(std::rbegin(steps), std::rend(steps), [=](const Step& step) { step.stop(waitForThreads); });
    JXFInitializers::setUnloading(false);
}

void JXFInitializers::addAtUnLoadFunction(UnloadFunction function) {
    if (function && !isRegistered(function)) jxfProcessWide<UnloadFunctions>().push_back(function);
}

// With jxfDestroy, a and b registered in this order, removing a calls b and then a, and leaves
// jxfDestroy. A function that is not registered causes no calls.
void JXFInitializers::removeAtUnLoadFunction(UnloadFunction function, int argument) {
    while (isRegistered(function)) removeAndCallNewest(argument);
}

void JXFInitializers::setUnloading(bool unloading) { unloadingNow = unloading; }

bool JXFAtLoad::unloading() { return unloadingNow; }

void JXFAtLoad::runUnLoadFunctions() {
    while (!jxfProcessWide<UnloadFunctions>().empty()) removeAndCallNewest(1);
}
