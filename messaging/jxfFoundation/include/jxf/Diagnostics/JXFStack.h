#pragma once

#include <signal.h>
#include <ucontext.h>

#include "jxf/JXFString.h"

/// Call stacks as text, for logs. Any thread, but not from a handler of an asynchronous signal.
class JXF_API JXFStack {
public:
    /// The report header and the calling thread's call stack.
    static JXFStringPtr getStackTrace();
    /// The header, exception, registers and call stack of a fault on the calling thread.
    static JXFStringPtr getStackTrace(const ucontext_t* context, const siginfo_t* record);

    JXFStack() = delete;
};

/// Constructing one, once, switches two things on for the rest of the process's life. Both append to the report file,
/// which is the executable's path plus ".RPT".
///
/// - Crash reports: a fatal signal leaves a report and an empty file "Crashed" in the current directory, and then goes
///   to the handler that was there before, or ends the process.
/// - The tap: a process of the same user that connects to the abstract Unix socket "JXF0" (or the first free name up
///   to "JXF8") gets the call stacks of all threads that have a `JXFStackTraceHelper` written to the report.
class JXF_API JXFStackDumpHelper : public virtual JXFObject {
public:
    JXFStackDumpHelper();
    JXFStackDumpHelper(const JXFStackDumpHelper&) = delete;
    JXFStackDumpHelper& operator=(const JXFStackDumpHelper&) = delete;
};

/// While it exists, the thread that made it appears under `name` in the tap's dumps.
class JXF_API JXFStackTraceHelper : public virtual JXFObject {
public:
    /// Registers nothing.
    JXFStackTraceHelper() = default;
    explicit JXFStackTraceHelper(const JXFConstStringPtr& name);
    ~JXFStackTraceHelper() override;
    JXFStackTraceHelper(const JXFStackTraceHelper&) = delete;
    JXFStackTraceHelper& operator=(const JXFStackTraceHelper&) = delete;
};
