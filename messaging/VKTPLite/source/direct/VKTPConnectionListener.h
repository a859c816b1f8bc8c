#pragma once

#include <functional>

#include "jxf/Events/JXFTimer.h"
#include "jxf/Network/JXFNetworkConnection.h"

/// Listens on one TCP port of every local IPv4 interface and hands over each connection that it accepts. When a
/// connection cannot be accepted, as while the process is out of descriptors, it waits a while before it tries again.
class VKTPConnectionListener : public JXFEventListener {
public:
    using Acceptor = std::function<void(const JXFSharedPtr<JXFNetworkConnection>&)>;

    /// The acceptor runs only while `context`, its owner, lives, and the owner lives until it returns.
    /// Without one, connections are dropped.
    void setAcceptor(Acceptor acceptor, JXFWeakPtr<JXFObject> context);

    /// Gives up the earlier port first, also when it then fails.
    bool start(std::uint16_t port);
    void stop();
    bool isListening() const { return static_cast<bool>(connection_); }
    /// 0 while not listening.
    std::uint16_t port() const;

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

    static const char* const RetryEvent;

private:
    void acceptOne();

    Acceptor acceptor_;
    JXFWeakPtr<JXFObject> context_;
    JXFSharedPtr<JXFNetworkConnection> connection_;
    /// Made with the listener, so that a failure makes nothing new while the process is short of resources.
    JXFSharedPtr<JXFTimer> retry_;
    bool waiting_ = false;
};
