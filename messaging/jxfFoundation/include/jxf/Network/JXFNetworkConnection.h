#pragma once

#include "jxf/Events/JXFEvent.h"
#include "jxf/JXFFactory.h"
#include "jxf/Network/JXFIPAddress.h"

class JXFSocketImp;

/// A TCP, UDP or SOCKS conversation. It belongs to the run loop of the thread that made it; call it there.
///
/// Events reach the listener synchronously, also from inside `read` and `write`, and the listener may shut the
/// connection down, reconnect it or release it in any of them. A ReadEvent or WriteEvent is not repeated until the
/// owner has read or written. Connection strings are "host:port". An operation that takes a JXFError does nothing
/// when that already holds a failure.
class JXF_API JXFNetworkConnection : public virtual JXFEventListener, public virtual JXFEventEmitter {
public:
    /// An asynchronous connect succeeded.
    static const char* const ConnectEvent;
    /// An asynchronous connect or a listening socket failed. The data, if any, holds the error.
    static const char* const ConnectionFailureEvent;
    /// Data or the end of the stream can be read.
    static const char* const ReadEvent;
    static const char* const WriteEvent;
    /// The peer has closed; the connection has already shut itself down.
    static const char* const DisconnectEvent;
    /// A peer waits to be accepted.
    static const char* const IncomingConnectionEvent;
    /// An established connection met an error and stays open. The parameter is an ErrorSource.
    static const char* const ErrorEvent;

    enum ErrorSource : unsigned { ReadError = 1, WriteError = 2, PollError = 3 };

    /// Blocks without a time limit.
    void connect(const JXFConstStringPtr& connectionString, JXFError& error);
    virtual void connect(const JXFConstStringPtr& connectionString, bool asynchronous, JXFError& error);
    /// An asynchronous connect ends in one ConnectEvent or ConnectionFailureEvent and ignores `timeoutMs`.
    /// For a blocking one, 0 means no limit.
    virtual void connect(const JXFConstStringPtr& connectionString, bool asynchronous, unsigned timeoutMs,
                         JXFError& error);
    /// An empty string means any local address and a free port.
    virtual void bind(const JXFConstStringPtr& connectionString, bool asynchronous, JXFError& error);
    virtual void listen(JXFError& error);
    /// The next peer's connection; an empty pointer without error when none is waiting, and with
    /// FND_netConnectionFailure when one waits that cannot be taken, as while the process is out of descriptors.
    ///@{
    virtual JXFSharedPtr<JXFNetworkConnection> accept(JXFError& error);
    virtual JXFSharedPtr<JXFNetworkConnection> accept(unsigned timeoutMs, JXFError& error);
    ///@}
    /// Closes at once; no event follows. Harmless when already closed.
    virtual void shutdown() = 0;

    virtual bool isAsynchronous() const = 0;
    virtual bool isConnected() const = 0;

    /// The bytes moved: 0 when none could be moved now (or within the limit), -1 at the end or on failure.
    ///@{
    virtual int read(char* buffer, int length) = 0;
    virtual int read(char* buffer, int length, unsigned timeoutMs) = 0;
    virtual int write(const char* buffer, int length) = 0;
    virtual int write(const char* buffer, int length, unsigned timeoutMs) = 0;
    ///@}

    /// Empty text when the address is not known.
    ///@{
    virtual JXFStringPtr localConnectionString() const = 0;
    virtual JXFStringPtr remoteConnectionString() const = 0;
    ///@}
    virtual JXFSharedPtr<JXFIPAddress> localAddress(JXFError& error) const;
    virtual JXFSharedPtr<JXFIPAddress> remoteAddress(JXFError& error) const;

    /// Options that the connection remembers; set them before connecting or binding.
    ///@{
    virtual void setReuseAddr(bool on, JXFError& error);
    virtual bool reuseAddr() const { return reuseAddr_; }
    virtual void setReusePort(bool on, JXFError& error);
    virtual bool reusePort() const { return reusePort_; }
    virtual void setLinger(bool on, unsigned time, JXFError& error);
    virtual bool linger(unsigned& time) const;
    virtual void setExclusiveAddrUse(bool on, JXFError& error);
    virtual bool exclusiveAddrUse() const { return exclusiveAddrUse_; }
    ///@}

    /// Options of the present socket; they need one.
    ///@{
    virtual void setRecvBufferSize(unsigned size, JXFError& error);
    virtual unsigned recvBufferSize(JXFError& error);
    virtual void setSendBufferSize(unsigned size, JXFError& error);
    virtual unsigned sendBufferSize(JXFError& error);
    virtual void setKeepAlive(bool on, JXFError& error);
    virtual bool keepAlive(JXFError& error);
    ///@}

    /// Delivers an event to the listener at once.
    virtual void postMessage(const char* eventID, JXFSharedPtr<JXFObject> data = {}, unsigned parameter = 0);
    /// For kinds that run over another connection; the built-in ones ignore it.
    virtual void setTransport(const JXFSharedPtr<JXFNetworkConnection>&) {}

protected:
    JXFNetworkConnection() = default;

    static void addSocketToRunLoop(const JXFSharedPtr<JXFSocketImp>& socket);
    static void removeSocketFromRunLoop(const JXFSharedPtr<JXFSocketImp>& socket);

private:
    bool reuseAddr_ = false;
    bool reusePort_ = false;
    bool lingerOn_ = false;
    unsigned lingerTime_ = 0;
    bool exclusiveAddrUse_ = false;
};

using IJXFNetworkConnectionCreator = IJXFCreator<JXFNetworkConnection>;

/// Makes connections by class name or type between jxfInit and jxfDestroy; see JXFFactory for the rules.
class JXF_API JXFNetworkConnectionFactory {
public:
    JXFNetworkConnectionFactory() = delete;

    static void registerNetworkConnectionType(const char* name, IJXFNetworkConnectionCreator* creator);
    static IJXFNetworkConnectionCreator* unregisterNetworkConnectionType(const char* name);
    static JXFSharedPtr<JXFNetworkConnection> createConnection(const char* name);
    static JXFSharedPtr<JXFNetworkConnection> createConnection(const std::type_info& type) {
        return createConnection(type.name());
    }

    static void jxfInternalInit();
    static void jxfInternalDestroy(int waitForThreads);
};

/// Gives a connection class with a `className` its place in the factory.
template <class Connection>
class JXFNetworkConnectionType {
public:
    using JXFNetworkConnectionCreator = JXFCreator<JXFNetworkConnection, Connection>;

    static JXFSharedPtr<Connection> createNetworkConnection() { return jxfMake<Connection>(); }
    static void registerNetworkConnectionCreator() {
        JXFNetworkConnectionCreator::registerWith(JXFNetworkConnectionFactory::registerNetworkConnectionType);
    }
    static void unregisterNetworkConnectionCreator() {
        JXFNetworkConnectionCreator::unregisterWith(JXFNetworkConnectionFactory::unregisterNetworkConnectionType);
    }
    static void jxfInternalInit() { registerNetworkConnectionCreator(); }
    static void jxfInternalDestroy(int) { unregisterNetworkConnectionCreator(); }
};

/// A base for listeners that own one connection.
class JXF_API JXFNetworkClient : public virtual JXFEventListener {
public:
    virtual JXFSharedPtr<JXFNetworkConnection> connection() const { return connection_; }
    virtual void setConnection(JXFSharedPtr<JXFNetworkConnection> connection) { connection_ = std::move(connection); }

private:
    JXFSharedPtr<JXFNetworkConnection> connection_;
};
