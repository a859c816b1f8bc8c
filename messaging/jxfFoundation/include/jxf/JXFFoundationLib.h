#pragma once

#include "jxf/JXFExport.h"

/// Starts and stops the foundation library. Calls to these three classes must not overlap.
///
/// Objects, strings, locks, threads and files work at any time. Outside the started period posts are refused, timers
/// do nothing, loggers are disabled and factories give empty pointers.
class JXF_API JXFFoundationLib {
public:
    /// Starts the library, or starts it again after `jxfDestroy`. Calls are not counted: a second one does nothing.
    static void jxfInit();

    /// Calls the at-unload functions registered since `jxfInit`, ends every run loop and stops the library.
    /// Does nothing unless the library is started.
    static void jxfDestroy(int waitForThreads);

    JXFFoundationLib() = delete;
};

/// The functions to call before the library goes away, most recently registered first.
class JXF_API JXFInitializers {
public:
    using UnloadFunction = void (*)(int);

    /// Registers `function` unless it is registered already.
    static void addAtUnLoadFunction(UnloadFunction function);
    /// Removes and calls everything registered after `function`, and then `function` itself, if it is registered.
    static void removeAtUnLoadFunction(UnloadFunction function, int argument);
    static void setUnloading(bool unloading);

    JXFInitializers() = delete;
};

class JXF_API JXFAtLoad {
public:
    /// True while `jxfDestroy` runs its shut-down steps. Any thread.
    static bool unloading();
    /// Removes and calls every at-unload function with the argument 1, for a host that does not call `jxfDestroy`.
    static void runUnLoadFunctions();

    JXFAtLoad() = delete;
};
