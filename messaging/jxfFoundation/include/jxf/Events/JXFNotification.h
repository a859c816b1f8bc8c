#pragma once

#include <list>
#include <map>
#include <mutex>

#include "jxf/Events/JXFEvent.h"

/// News for anyone who has hooked its name, which is its event code and is matched by address.
class JXF_API JXFNotification : public JXFEventBase {
public:
    JXFNotification() = default;
    JXFNotification(JXFWeakPtr<JXFObject> source, const char* name, void* data)
        : JXFEventBase(name), source_(std::move(source)), data_(data) {}

    /// The object that it concerns; may be empty.
    JXFWeakPtr<JXFObject> source() const { return source_; }
    /// Belongs to the raiser, and may be gone once the handler returns.
    void* data() const { return data_; }

private:
    JXFWeakPtr<JXFObject> source_;
    void* data_ = nullptr;
};

/// Destroying a listener unhooks it from the shared manager.
class JXF_API JXFNotificationListener : public virtual JXFObject {
public:
    ~JXFNotificationListener() override;

    /// Called on the raising thread. It may raise, hook and unhook.
    virtual void handleNotification(JXFSharedPtr<JXFNotification> notification) = 0;
};

/// Publish and subscribe without a queue: listeners are called in the order of their registration before the raise
/// returns. Any thread may use it; no lock is held while a listener runs.
class JXF_API JXFNotificationManager : public virtual JXFObject {
public:
    using Listener = JXFWeakPtr<JXFNotificationListener>;
    using Source = JXFWeakPtr<JXFObject>;

    /// The process's manager, made on first use; empty between `shutdown` and `startup`.
    static JXFSharedPtr<JXFNotificationManager> sharedManager();
    static void startup();
    /// Releases the shared manager with all its registrations. `jxfDestroy` does not call this.
    static void shutdown();

    // The member operations below, on the shared manager if there is one.
    static void raiseNotification(Source source, const char* name, void* data = nullptr);
    static void hookNotification(Listener listener, const char* name, Source source = nullptr);
    static void unhookNotification(const Listener& listener, const char* name, const Source& source = nullptr);
    static void unhookAllNotifications(const Listener& listener);

    /// An empty `source` stands for every source. A listener that is registered twice is called twice.
    void registerListener(Listener listener, const char* name, Source source);
    /// An empty `source` removes the listener's registrations for every source.
    void unregisterListener(const Listener& listener, const char* name, const Source& source);
    void unregisterForAllNotifications(const Listener& listener);

    void sendNotification(const JXFSharedPtr<JXFNotification>& notification);
    void sendNotification(Source source, const char* name, void* data);

private:
    struct JXFNotificationRegistration {
        Listener listener;
        Source source;
        bool removed = false;
    };
    using Registrations = std::list<JXFNotificationRegistration>;

    void removeListener(Registrations& registrations, const Listener& listener, const Source& source);
    void trimMessageMap();

    std::mutex mutex_;
    std::map<const char*, Registrations> messageMap_;
    /// While any dispatch walks a list, registrations are only marked as removed.
    int dispatchDepth_ = 0;
    bool hasPendingRemovals_ = false;
};
