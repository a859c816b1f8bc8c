#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "jxf/Network/JXFTCPConnection.h"
#include "jxf/Util/JXFClock.h"

/// A TCP connection through a SOCKS 5 (RFC 1928, RFC 1929) or SOCKS 4 proxy.
///
/// The connection string is "proxyhost:port|host:port", or only the destination when `setProxy` named the proxy.
/// The destination is looked up locally, which blocks in both modes.
class JXF_API JXFSOCKSConnection : public virtual JXFNetworkConnection,
                                   public JXFNetworkConnectionType<JXFSOCKSConnection> {
public:
    static constexpr const char* className = "JXFSOCKSConnection";

    enum JXFSOCKSVersion { SOCKSVersion4, SOCKSVersion5 };
    enum JXFSOCKSState {
        SOCKSStateIdle,
        SOCKSStateConnectingToProxy,
        SOCKSStateHelloSent,
        SOCKSStateAuthSent,
        SOCKSStateAuthenticated,
        SOCKSStateConnectSent,
        SOCKSStateConnected,
    };

    JXFSOCKSConnection();
    JXFSOCKSConnection(const JXFSOCKSConnection&) = delete;
    JXFSOCKSConnection& operator=(const JXFSOCKSConnection&) = delete;

    void setProxy(const JXFConstStringPtr& proxy) { proxy_ = JXFString::make(proxy); }
    JXFStringPtr proxy() const { return JXFString::make(proxy_); }
    /// Texts of more than 256 characters are refused with "FND.0002".
    ///@{
    void setUsername(const JXFConstStringPtr& name, JXFError& error);
    void setPassword(const JXFConstStringPtr& password, JXFError& error);
    ///@}
    JXFStringPtr username() const { return JXFString::make(username_); }
    JXFStringPtr password() const { return JXFString::make(password_); }
    void setSOCKSVersion(JXFSOCKSVersion version) { version_ = version; }
    JXFSOCKSVersion SOCKSVersion() const { return version_; }

    using JXFNetworkConnection::connect;
    /// Whatever goes wrong with the proxy is "FND.0212", or later one ConnectionFailureEvent. A blocking connect
    /// returns within `timeoutMs` (0: no limit), the proxy's answers included.
    void connect(const JXFConstStringPtr& connectionString, bool asynchronous, unsigned timeoutMs,
                 JXFError& error) override;
    void shutdown() override;

    bool isAsynchronous() const override { return tunnel_->isAsynchronous(); }
    bool isConnected() const override { return state_ == SOCKSStateConnected; }

    int read(char* buffer, int length) override;
    int read(char* buffer, int length, unsigned timeoutMs) override;
    int write(const char* buffer, int length) override;
    int write(const char* buffer, int length, unsigned timeoutMs) override;

    JXFStringPtr localConnectionString() const override;
    /// The destination as it was written, not the proxy.
    JXFStringPtr remoteConnectionString() const override;

    void setReuseAddr(bool on, JXFError& error) override;
    void setLinger(bool on, unsigned time, JXFError& error) override;
    void setExclusiveAddrUse(bool on, JXFError& error) override;

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

protected:
    void setSOCKSState(JXFSOCKSState state) { state_ = state; }

private:
    void resolveDestination(const JXFConstStringPtr& destination, JXFError& error);
    void failHandshake();

    // The steps of the handshake; each returns false when it has failed.
    bool handshakeBlocking();
    bool sendFirstRequest();
    bool sendCredentials();
    bool sendConnect();
    bool send(std::string_view request, JXFSOCKSState next);
    bool receive();
    int readReply(char* buffer, int length);
    bool handleReply();
    std::size_t replyLength() const;

    JXFSOCKSVersion version_ = SOCKSVersion5;
    JXFConstStringPtr proxy_;
    JXFConstStringPtr username_;
    JXFConstStringPtr password_;

    JXFStringPtr destinationHost_;
    std::string destinationAddress_;  // four bytes in network order
    std::uint16_t destinationPort_ = 0;

    const JXFSharedPtr<JXFTCPConnection> tunnel_;
    JXFSOCKSState state_ = SOCKSStateIdle;
    std::string reply_;
    std::optional<JXFClock::time_point> deadline_;  // of a blocking connect with a time limit
    bool inStep_ = false;
};
