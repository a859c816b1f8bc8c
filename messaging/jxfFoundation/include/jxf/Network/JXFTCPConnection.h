/*
 * Adds a connection state to the socket held by the base class, so one object serves either as a
 * conversation with a peer or as a listener that hands out connections through accept. The socket,
 * its options and its watching stay in JXFSocketConnection, and only the state is kept here.
 */
#pragma once

#include "jxf/Network/JXFSocketConnection.h"

/// A TCP connection or listener, blocking or asynchronous.
class JXF_API JXFTCPConnection : public JXFSocketConnection, public JXFNetworkConnectionType<JXFTCPConnection> {
public:
    static constexpr const char* className = "JXFTCPConnection";

    enum JXFNetworkConnectionState { NCS_Bound, NCS_Connecting, NCS_Connected, NCS_Closed, NCS_Listening };

    using JXFNetworkConnection::connect;
    /// Needs a closed or bound connection. A failed asynchronous attempt leaves it closed.
    void connect(const JXFConstStringPtr& connectionString, bool asynchronous, unsigned timeoutMs,
                 JXFError& error) override;
    void bind(const JXFConstStringPtr& connectionString, bool asynchronous, JXFError& error) override;
    void listen(JXFError& error) override;
    JXFSharedPtr<JXFNetworkConnection> accept(JXFError& error) override;
    JXFSharedPtr<JXFNetworkConnection> accept(unsigned timeoutMs, JXFError& error) override;
    void shutdown() override;

    // Still false while an asynchronous connect is under way, because NCS_Connecting is a state of
    // its own.
    bool isConnected() const override { return state_ == NCS_Connected; }

    int read(char* buffer, int length) override;
    int read(char* buffer, int length, unsigned timeoutMs) override;
    int write(const char* buffer, int length) override;
    int write(const char* buffer, int length, unsigned timeoutMs) override;

    virtual void setNoDelay(bool on, JXFError& error);
    virtual bool noDelay(JXFError& error);

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

protected:
    // Changes the recorded state alone; the socket is neither opened, closed nor watched here.
    void setState(JXFNetworkConnectionState state) { state_ = state; }

private:
    bool requireState(bool allowed, JXFError& error) const;
    void finishConnecting(const JXFEvent& event);
    void reportReadiness(const JXFEvent& event);

    // Starting closed lets a new object connect without binding first.
    JXFNetworkConnectionState state_ = NCS_Closed;
};
