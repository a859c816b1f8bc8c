/*
 * Keeps the set of watched sockets, and puts changes aside while socketLock() holds, so that a
 * loop over the set is not disturbed. socketCleanup applies them later.
 */
#include "jxf/Network/JXFSocketImp.h"

#include <utility>

const char* const JXFSocketImp::ReadEvent = "SE.read";
const char* const JXFSocketImp::WriteEvent = "SE.write";
const char* const JXFSocketImp::ErrorEvent = "SE.error";

void JXFSocketManager::addSocket(const JXFSharedPtr<JXFSocketImp>& socket) {
    (socketLock() ? toAdd_ : sockets_).insert(socket);
}

void JXFSocketManager::removeSocket(const JXFSharedPtr<JXFSocketImp>& socket) {
    if (socketLock())
        toRemove_.insert(socket);
    else
        sockets_.erase(socket);
}

void JXFSocketManager::socketCleanup() {
    // The set is emptied before the loop, so addSocket may fill it again. Removals come last, so a
    // socket in both sets ends up removed.
    for (const auto& socket : std::exchange(toAdd_, {})) addSocket(socket);
    for (const auto& socket : std::exchange(toRemove_, {})) removeSocket(socket);
}
