/*
 * Captures the frames and formats them into a string, and ties crash handling and thread
 * registration to helper objects.
 */
#include "jxf/Diagnostics/JXFStack.h"

#include <mutex>

#include "Diagnostics/JXFCrashHandler.h"
#include "Diagnostics/JXFReportWriter.h"
#include "Diagnostics/JXFStackTap.h"

JXFStringPtr JXFStack::getStackTrace() { return getStackTrace(nullptr, nullptr); }

JXFStringPtr JXFStack::getStackTrace(const ucontext_t* context, const siginfo_t* record) {
    JXFCallStack stack;
    stack.capture(context);

    std::string text;
    JXFReportWriter trace(text);
    trace.header();
    if (context && record) trace.fault(*context, *record);
    trace.callStack(stack);
    // `callStack` ends with a newline, so the writer has flushed everything into `text` by now.
    return JXFString::make(text);
}

JXFStackDumpHelper::JXFStackDumpHelper() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // The tap writes to the crash handler's report, so the handler comes first.
        JXFCrashHandler::install();
        JXFStackTap::start();
    });
    JXFCrashHandler::prepareThread();
}

JXFStackTraceHelper::JXFStackTraceHelper(const JXFConstStringPtr& name) {
    JXFCrashHandler::prepareThread();
    // Construct the helper on the thread it names: the registry records the caller's id.
    JXFStackTap::registerThread(this, name ? name->c_str() : "");
}

JXFStackTraceHelper::~JXFStackTraceHelper() { JXFStackTap::unregisterThread(this); }
