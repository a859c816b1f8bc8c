#pragma once

#include "jxf/Network/JXFSocketConnection.h"

/// A datagram socket, which may be associated with one remote address. Host names are looked up blocking.
class JXF_API JXFUDPConnection : public JXFSocketConnection, public JXFNetworkConnectionType<JXFUDPConnection> {
public:
    static constexpr const char* className = "JXFUDPConnection";

    using JXFSocketConnection::createConnectionString;
    static void createConnectionString(const JXFConstStringPtr& host, std::uint16_t port, JXFStringPtr& result,
                                       JXFError& error);

    void bind(const JXFConstStringPtr& localAddress, bool asynchronous, JXFError& error) override;
    using JXFNetworkConnection::connect;
    /// Binds first if need be. An empty address disconnects.
    void connect(const JXFConstStringPtr& remoteAddress, bool asynchronous, unsigned timeoutMs,
                 JXFError& error) override;
    /// Ends the association by taking a new socket, which has no local address yet.
    virtual void disconnect(JXFError& error);
    void listen(JXFError&) override {}
    void shutdown() override;

    virtual bool isBound() const { return bound_; }
    bool isConnected() const override { return connected_; }

    /// One datagram from or to the associated address.
    ///@{
    int read(char* buffer, int length) override;
    int read(char* buffer, int length, unsigned timeoutMs) override;
    int write(const char* buffer, int length) override;
    int write(const char* buffer, int length, unsigned timeoutMs) override;
    ///@}

    /// One datagram from or to any "host:port".
    ///@{
    virtual int readFrom(char* buffer, int length, JXFStringPtr& from);
    virtual int readFrom(char* buffer, int length, JXFStringPtr& from, unsigned timeoutMs);
    virtual int writeTo(const char* buffer, int length, const JXFConstStringPtr& to);
    virtual int writeTo(const char* buffer, int length, const JXFConstStringPtr& to, unsigned timeoutMs);
    ///@}

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    template <class Operation>
    int transfer(ErrorSource source, Operation operation);

    bool connected_ = false;
    bool bound_ = false;
};
