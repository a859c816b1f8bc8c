#pragma once

#include <mutex>
#include <vector>

#include "jxf/Events/JXFEvent.h"
#include "jxf/JXFString.h"

/// Tells listeners, each on its own run loop, when the machine's IPv4 addresses change. Any thread may use it.
/// A thread runs only while it has listeners.
class JXF_API JXFNetworkInterfaceWatcher : public virtual JXFEventEmitter {
public:
    /// Its data is a JXFString of the addresses, separated by ", "; its parameter is 1 when the list has grown.
    static const char* const InterfaceChangedEvent;

    /// The process's watcher; an empty pointer outside jxfInit ... jxfDestroy.
    static JXFSharedPtr<JXFNetworkInterfaceWatcher> get();

    void add(const JXFWeakPtr<JXFEventListener>& listener);
    /// May be called from the listener's destructor. An event that was already posted still arrives.
    void remove(const JXFWeakPtr<JXFEventListener>& listener);

    static void jxfInternalInit();
    static void jxfInternalDestroy(int waitForThreads);

protected:
    virtual void startWatching() {}
    virtual void stopWatching() {}
    void notifyListeners(const JXFConstStringPtr& addresses, bool grown);

private:
    // Held while the thread starts and stops, so the thread itself takes only the second one.
    std::mutex membershipMutex_;
    std::mutex listenersMutex_;
    std::vector<JXFSharedPtr<JXFEventEmitter>> routes_;  // one emitter for each listener
};
