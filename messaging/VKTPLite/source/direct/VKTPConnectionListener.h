#pragma once

#include <functional>

#include "jxf/Network/JXFNetworkConnection.h"

/// Listens on one TCP port of every local IPv4 interface and hands over each connection that it accepts.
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

private:
    Acceptor acceptor_;
    JXFWeakPtr<JXFObject> context_;
    JXFSharedPtr<JXFNetworkConnection> connection_;
};
