#pragma once

#include <prio.h>

#include <atomic>
#include <optional>

#include "JXFDNSResolver.h"
#include "jxf/Network/JXFSocketImp.h"

/// The socket over an NSPR descriptor.
class JXFSocketImp_NSPR final : public virtual JXFSocketImp, public virtual JXFEventListener {
public:
    /// A write that the socket took whole is `wroteAllCall`; a stream read that filled the buffer and left more bytes
    /// waiting is `readAllCall`.
    /// `connectingCall` and `connectedCall` come before and after a connect: in between, the descriptor stays out of
    /// its loop's set. The kernel needs no such care, but the thread sanitizer counts a connect as making the
    /// descriptor, and would see another thread's epoll_ctl on it as a race.
    enum callType { acceptCall, readCall, writeCall, wroteAllCall, readAllCall, connectingCall, connectedCall };
    /// True when the socket is to announce itself ready again for that direction, in place of the kernel's looking
    /// again.
    using SocketUsedCallback = bool (*)(PRFileDesc* descriptor, callType call);

    static JXFSharedPtr<JXFSocketImp> createSocketImp();
    ~JXFSocketImp_NSPR() override;

    PRFileDesc* fileDescriptor() const { return descriptor_; }
    /// True while a connect waits for its address. The descriptor must not be polled then: it would look writable.
    bool isResolving() const { return static_cast<bool>(resolver_); }

    /// For the socket watch; any thread may call these.
    ///@{
    void setSocketUsedCallback(SocketUsedCallback callback) { usedCallback_ = callback; }
    /// The run loop that the socket's events go to, whose thread is to watch it.
    std::int64_t eventsLoop() const {
        return listener().peek([](const JXFEventListener& listener) { return listener.threadId(); },
                               JXFEventEmitter::threadId());
    }
    /// Has the event delivered to the listener, unless the same readiness is on its way already.
    void announce(const char* eventCode, JXFSharedPtr<JXFObject> data = {});
    ///@}

    void create(Type type, bool nonBlocking, JXFError& error) override;
    void setNonBlocking(bool nonBlocking, JXFError& error) override;
    void connect(const JXFConstStringPtr& host, std::uint16_t port, unsigned timeoutMs, JXFError& error) override;
    ConnectStatus connectStatus() override;
    void bind(const JXFConstStringPtr& host, std::uint16_t port, JXFError& error) override;
    void listen(int backlog, JXFError& error) override;
    JXFSharedPtr<JXFSocketImp> accept() override;
    void shutdown() override;
    void close() override;
    int poll(int flags, unsigned timeoutMs) override;
    void read(char* buffer, int length, int& bytesRead, JXFError& error) override;
    void readFrom(char* buffer, int length, int& bytesRead, JXFStringPtr& fromHost, std::uint16_t& fromPort,
                  JXFError& error) override;
    void write(const char* buffer, int length, int& bytesWritten, JXFError& error) override;
    void writeTo(const char* buffer, int length, int& bytesWritten, const JXFConstStringPtr& toHost,
                 std::uint16_t toPort, JXFError& error) override;
    void unsupportedOperation() override;
    JXFSharedPtr<JXFIPAddress> localAddress(JXFError& error) override;
    JXFSharedPtr<JXFIPAddress> remoteAddress(JXFError& error) override;

    void setReuseAddr(bool on, JXFError& error) override;
    bool reuseAddr() override;
    void setReusePort(bool on, JXFError& error) override;
    bool reusePort() override;
    void setExclusiveAddrUse(bool on, JXFError& error) override;
    bool exclusiveAddrUse(JXFError&) override { return false; }
    void setLinger(bool on, unsigned time, JXFError& error) override;
    bool linger(unsigned& time) override;
    void setRecvBufferSize(unsigned size, JXFError& error) override;
    unsigned recvBufferSize(JXFError& error) override;
    void setSendBufferSize(unsigned size, JXFError& error) override;
    unsigned sendBufferSize(JXFError& error) override;
    void setNoDelay(bool on, JXFError& error) override;
    bool noDelay(JXFError& error) override;
    void setKeepAlive(bool on, JXFError& error) override;
    bool keepAlive(JXFError& error) override;

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    bool usable(JXFError& error) const;
    std::atomic<bool>* queuedFlag(const char* eventCode);
    void onAddress(const JXFEvent& answer);
    void adopt(PRFileDesc* descriptor, Type type, bool nonBlocking, JXFError& error);
    void connectToAddress(const JXFConstStringPtr& host, std::uint16_t port, unsigned timeoutMs, JXFError& error);
    int finishTransfer(int result, callType call, JXFError& error);
    void noteUse(callType call);
    JXFSharedPtr<JXFIPAddress> address(PRStatus (*query)(PRFileDesc*, PRNetAddr*), JXFError& error) const;
    void setOption(const PRSocketOptionData& option, JXFError& error);
    PRSocketOptionData option(PRSockOption name, JXFError& error) const;
    PRSocketOptionData option(PRSockOption name) const;

    PRFileDesc* descriptor_ = nullptr;
    Type type_ = TCP;
    bool nonBlocking_ = false;
    JXFSharedPtr<JXFDNSResolver> resolver_;
    std::uint16_t pendingPort_ = 0;
    std::atomic<SocketUsedCallback> usedCallback_{nullptr};
    std::atomic<bool> readQueued_{false};
    std::atomic<bool> writeQueued_{false};
};
