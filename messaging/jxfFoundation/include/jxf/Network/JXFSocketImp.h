#pragma once

#include <cstdint>
#include <set>

#include "jxf/Events/JXFEvent.h"
#include "jxf/Network/JXFIPAddress.h"

/// The IPv4 socket beneath a connection, used by its owner's thread. Once it is watched, its loop's thread posts an
/// event when it becomes ready, and the next of that kind only after the owner has read, written or accepted.
class JXF_API JXFSocketImp : public virtual JXFEventEmitter {
public:
    static const char* const ReadEvent;
    static const char* const WriteEvent;
    /// Its data is a JXFEventDataHolder of JXFError or JXFErrorEx.
    static const char* const ErrorEvent;

    enum Type : int { TCP = 1, UDP = 2 };
    enum PollFlags { Readable = 0x001, Writable = 0x010, Exception = 0x100 };
    enum class ConnectStatus { Failed, Connected, InProgress };

    /// Opens a new descriptor, closing any earlier one.
    virtual void create(Type type, bool nonBlocking, JXFError& error) = 0;
    virtual void setNonBlocking(bool nonBlocking, JXFError& error) = 0;
    /// A non-blocking stream socket returns at once and reports by event. A time limit of 0 means none.
    virtual void connect(const JXFConstStringPtr& host, std::uint16_t port, unsigned timeoutMs, JXFError& error) = 0;
    /// The outcome of a non-blocking connect, without waiting. A failure can be read only once.
    virtual ConnectStatus connectStatus() = 0;
    /// The host "ADDR_ANY" stands for every local address.
    virtual void bind(const JXFConstStringPtr& host, std::uint16_t port, JXFError& error) = 0;
    /// A backlog of -1 asks for the largest.
    virtual void listen(int backlog, JXFError& error) = 0;
    /// The next peer, or an empty pointer.
    virtual JXFSharedPtr<JXFSocketImp> accept() = 0;
    virtual void shutdown() = 0;
    virtual void close() = 0;

    /// Waits up to `timeoutMs` for any of the PollFlags and returns those that hold.
    virtual int poll(int flags, unsigned timeoutMs) = 0;

    /// A socket that would block moves 0 bytes without error. The end of a stream is "FND.0103".
    ///@{
    virtual void read(char* buffer, int length, int& bytesRead, JXFError& error) = 0;
    virtual void readFrom(char* buffer, int length, int& bytesRead, JXFStringPtr& fromHost, std::uint16_t& fromPort,
                          JXFError& error) = 0;
    virtual void write(const char* buffer, int length, int& bytesWritten, JXFError& error) = 0;
    virtual void writeTo(const char* buffer, int length, int& bytesWritten, const JXFConstStringPtr& toHost,
                         std::uint16_t toPort, JXFError& error) = 0;
    ///@}

    /// Throws JXFAbortException.
    virtual void unsupportedOperation() = 0;

    virtual JXFSharedPtr<JXFIPAddress> localAddress(JXFError& error) = 0;
    virtual JXFSharedPtr<JXFIPAddress> remoteAddress(JXFError& error) = 0;

    virtual void setReuseAddr(bool on, JXFError& error) = 0;
    virtual bool reuseAddr() = 0;
    /// Accepted without effect.
    virtual void setReusePort(bool on, JXFError& error) = 0;
    virtual bool reusePort() = 0;
    /// Accepted without effect: Linux never lets a second socket take over a listening port.
    virtual void setExclusiveAddrUse(bool on, JXFError& error) = 0;
    virtual bool exclusiveAddrUse(JXFError& error) = 0;
    /// `time` is an NSPR interval.
    virtual void setLinger(bool on, unsigned time, JXFError& error) = 0;
    virtual bool linger(unsigned& time) = 0;
    virtual void setRecvBufferSize(unsigned size, JXFError& error) = 0;
    virtual unsigned recvBufferSize(JXFError& error) = 0;
    virtual void setSendBufferSize(unsigned size, JXFError& error) = 0;
    virtual unsigned sendBufferSize(JXFError& error) = 0;
    virtual void setNoDelay(bool on, JXFError& error) = 0;
    virtual bool noDelay(JXFError& error) = 0;
    virtual void setKeepAlive(bool on, JXFError& error) = 0;
    virtual bool keepAlive(JXFError& error) = 0;
};

/// A base for applications that keep a set of sockets and change it while they walk it. It has no lock.
class JXF_API JXFSocketManager : public virtual JXFObject {
public:
    using Sockets = std::set<JXFSharedPtr<JXFSocketImp>>;

    /// While the socket lock is set, changes wait for `socketCleanup`.
    ///@{
    virtual void addSocket(const JXFSharedPtr<JXFSocketImp>& socket);
    virtual void removeSocket(const JXFSharedPtr<JXFSocketImp>& socket);
    ///@}

    virtual void setSocketLock() { ++lockCount_; }
    virtual void clearSocketLock() { --lockCount_; }
    virtual bool socketLock() const { return lockCount_ > 0; }
    /// Makes the waiting additions, then the waiting removals.
    virtual void socketCleanup();

protected:
    Sockets sockets() const { return sockets_; }
    Sockets::const_iterator socketsBegin() const { return sockets_.begin(); }
    Sockets::const_iterator socketsEnd() const { return sockets_.end(); }

private:
    Sockets sockets_;
    Sockets toRemove_;
    Sockets toAdd_;
    int lockCount_ = 0;
};
