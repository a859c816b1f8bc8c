#pragma once

#include "jxf/Network/JXFSocketImp.h"

/// The one thread that waits for every asynchronous socket and turns readiness into socket events.
/// It starts with the first socket. Each socket is added and removed by its owner's thread.
class JXFFastSocketManager {
public:
    JXFFastSocketManager() = delete;

    /// Keeps the socket alive and watches it. Does nothing outside jxfInit ... jxfDestroy.
    static void addSocket(const JXFSharedPtr<JXFSocketImp>& socket);
    /// When it returns, the descriptor is no longer polled and may be closed. Queued events still arrive.
    static void removeSocket(const JXFSharedPtr<JXFSocketImp>& socket);

    static void jxfInternalInit();
    /// Always waits for the thread.
    static void jxfInternalDestroy(int waitForThreads);
};
