#pragma once

#include "IO/JXFFileSystem.h"

/// Writes a report when a fatal signal arrives.
namespace JXFCrashHandler {

/// Call it once.
void install();

/// Gives the calling thread a stack for the handler, without which its own stack overflow could not be reported,
/// unless it has one. Does nothing before `install`, and little after that once the thread has its stack: every
/// object's constructor calls it.
void prepareThread();

/// Empty when the executable's path is not known.
const char* reportPath();
/// Opens the report for appending. Async-signal-safe.
JXFDescriptor openReport();

}  // namespace JXFCrashHandler
