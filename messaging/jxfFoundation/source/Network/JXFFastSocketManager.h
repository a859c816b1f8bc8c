#pragma once

#include "jxf/Network/JXFSocketImp.h"

/// Watches every asynchronous socket in the set of the run loop that its events go to, and turns readiness into socket
/// events on that loop's thread as it waits. Each socket is added and removed by its owner's thread.
class JXFFastSocketManager {
public:
    JXFFastSocketManager() = delete;

    /// Keeps the socket alive and watches it. Does nothing outside jxfInit ... jxfDestroy.
    static void addSocket(const JXFSharedPtr<JXFSocketImp>& socket);
    /// When it returns, the descriptor is no longer polled and may be closed. Queued events still arrive.
    static void removeSocket(const JXFSharedPtr<JXFSocketImp>& socket);

    static void jxfInternalInit();
    /// Lets go of every socket.
    static void jxfInternalDestroy(int waitForThreads);
};
