#pragma once

#include <string>

/// Dumps the call stacks of the registered threads when an outside tool asks for it.
namespace JXFStackTap {

/// Starts the thread that waits for the tool. Call it once, after the crash handler is installed.
void start();

/// Lists the calling thread under `name` until `unregisterThread` is called with the same `key`.
void registerThread(const void* key, std::string name);
void unregisterThread(const void* key);

}  // namespace JXFStackTap
