#pragma once

#include "jxf/Network/JXFNetworkConnection.h"
#include "jxf/Network/JXFSocketImp.h"

/// What the connections that own a socket have in common: its options, its addresses and its place in the poll set.
class JXF_API JXFSocketConnection : public virtual JXFNetworkConnection {
public:
    JXFSocketConnection(const JXFSocketConnection&) = delete;
    JXFSocketConnection& operator=(const JXFSocketConnection&) = delete;
    ~JXFSocketConnection() override;

    /// "host:port"
    static JXFStringPtr createConnectionString(const JXFConstStringPtr& host, std::uint16_t port);
    /// Splits at the first colon; "FND.0208" when there is none or the number after it is no port.
    static void parseConnectionString(const JXFConstStringPtr& connectionString, JXFStringPtr& host,
                                      std::uint16_t& port, JXFError& error);

    bool isAsynchronous() const override { return asynchronous_; }

    JXFStringPtr localConnectionString() const override;
    JXFStringPtr remoteConnectionString() const override;
    JXFSharedPtr<JXFIPAddress> localAddress(JXFError& error) const override;
    JXFSharedPtr<JXFIPAddress> remoteAddress(JXFError& error) const override;

    void setReuseAddr(bool on, JXFError& error) override;
    void setReusePort(bool on, JXFError& error) override;
    void setLinger(bool on, unsigned time, JXFError& error) override;
    void setExclusiveAddrUse(bool on, JXFError& error) override;
    void setRecvBufferSize(unsigned size, JXFError& error) override;
    unsigned recvBufferSize(JXFError& error) override;
    void setSendBufferSize(unsigned size, JXFError& error) override;
    unsigned sendBufferSize(JXFError& error) override;
    void setKeepAlive(bool on, JXFError& error) override;
    bool keepAlive(JXFError& error) override;

protected:
    JXFSocketConnection() = default;

    const JXFSharedPtr<JXFSocketImp>& socket() const { return socket_; }
    /// False, with "FND.0213" unless the error was already set, when an operation on the socket cannot go ahead.
    bool hasSocket(JXFError& error) const;
    /// Closes the present socket and takes this one.
    virtual void setUnderlyingSocket(JXFSharedPtr<JXFSocketImp> socket);
    void setAsynchronous(bool asynchronous) { asynchronous_ = asynchronous; }

    /// A new socket with the remembered options; an empty pointer on failure.
    JXFSharedPtr<JXFSocketImp> openSocket(JXFSocketImp::Type type, bool asynchronous, JXFError& error) const;
    /// Shuts the connection down and binds a new socket to the address, unless that cannot be read.
    void bindNewSocket(JXFSocketImp::Type type, const JXFConstStringPtr& address, bool asynchronous, JXFError& error);
    /// Has the socket of an asynchronous connection watched by the thread of the loop that its events go to.
    void watchSocket();
    void closeSocket();
    /// Events of a socket that has been closed or replaced may still be queued.
    bool isFromCurrentSocket(const JXFEvent& event) const;

    /// 1 once the socket is ready in that direction, 0 when the time has passed, -1 on failure.
    int awaitReady(JXFSocketImp::PollFlags direction, unsigned timeoutMs) const;
    /// The result of a read or write, after telling the listener of a failure. That may destroy the connection.
    int report(int count, const JXFError& error, ErrorSource source);

private:
    JXFSharedPtr<JXFSocketImp> socket_;
    bool asynchronous_ = false;
    bool watched_ = false;
};
