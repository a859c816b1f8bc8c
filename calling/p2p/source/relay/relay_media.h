#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_base.h"
#include "wire/oturn.h"

enum class P2PCERelayCode {
    sessionOpen = 10001,
    openFailed = 10002,  ///< Also when the connection fails before `connect`.
    associated = 10003,
    associateFailed = 10004,
    connectionLost = 10006,  ///< Also when the peer's address is unusable.
};

class IP2PCERelayMediaCB {
public:
    virtual ~IP2PCERelayMediaCB() = default;
    virtual void onRelayCode(P2PCERelayCode code) = 0;
    virtual void processData(p2p::byte_view media) = 0;
};

/// One relay session, over the transport of a subclass.
///
/// The side that holds the allocation opens the session and learns its id. The other side joins it with that id
/// (Associate); if it knows nothing of relays, the owner has the relay forward to its plain address (Remote Associate).
/// The object lives on the network thread, except that any thread may `write`.
class P2PCERelayMedia : protected IP2PCEGenericCB, protected P2PCETimer {
public:
    struct Setup {
        IP2PCERelayMediaCB& owner;
        const P2PCEChannelContext& channel;
        P2PCEConnectionName name;
        P2PCEConnInfo relay;  ///< The relay's host, the allocated port and, for a joining side, the session id.
    };

    /// Leaves the network manager.
    ~P2PCERelayMedia() override;

    /// Connects to the relay and opens the session.
    void allocate();
    /// Joins the session or, on the side that opened it, starts to use it. `peer` is given to have it forwarded.
    void connect(const P2PCEConnInfo* peer);
    /// The payload bytes sent; 0 or less when the packet was dropped.
    virtual int write(p2p::byte_view payload) = 0;
    void close() const { log("close").debug("%s", ""); }

    const P2PCEConnInfo& relayEndpoint() const { return relay_; }

protected:
    static constexpr std::size_t receiveBufferSize = 5120;

    /// The request whose answer is due.
    enum class Pending { nothing, openSession, associate, remoteAssociate };

    P2PCERelayMedia(const Setup& setup, const char* className, const char* mediaKindName);

    /// Starts the connection, and calls `onTransportConnected` or `processConnectFailure` now or later.
    virtual void connectTransport(const char* function) = 0;
    /// Finds the answer in what has arrived, for `processAnswer`.
    virtual void processAnswerBytes(p2p::byte_view bytes) = 0;
    virtual void processMediaData(p2p::byte_view bytes) = 0;
    virtual void processPiggybackedData(p2p::byte_view bytes) = 0;
    /// Sends the Remote Associate of a session that is already carrying media.
    virtual void sendReconnect(const P2PCEAddress& peer) = 0;
    /// Called when a new request goes out.
    virtual void onRequestStarted() {}
    void on_timer_event() override {}

    void onTransportConnected();
    void processConnectFailure();
    void processData(p2p::byte_view bytes);
    /// `bytes` begin with the answer to the pending request.
    void processAnswer(p2p::byte_view bytes, bool ignoreUndecodable);
    void failPendingRequest();
    void repeatPendingRequest();

    OTurnMessage remoteAssociateRequest(const P2PCEAddress& peer, bool reconnectForm) const;
    /// Writes the request unframed. False when it cannot be encoded.
    bool sendRequest(const OTurnMessage& request, const char* function);
    void logRequestSent(const char* function, std::size_t length, int written) const;

    /// Writes under the name of an operation of the subclass.
    class OperationLog : public scribo::writer {
    public:
        OperationLog(const char* logName, std::string name) : writer{logName, nullptr}, name_(std::move(name)) {
            function = name_.c_str();
        }
        OperationLog(const OperationLog&) = delete;

    private:
        std::string name_;
    };
    OperationLog log(const char* operation) const { return {logName_.c_str(), className_ + "::" + operation}; }

    IP2PCERelayMediaCB& owner_;
    const P2PCEChannelContext& channel_;
    P2PCEConnInfo relay_;
    std::unique_ptr<P2PCESocketImp_NSPR> socket_;
    std::array<std::uint8_t, receiveBufferSize> receiveBuffer_{};
    Pending pending_ = Pending::nothing;
    bool allocating_ = false;

private:
    void startRequest(Pending request);
    void remoteAssocSession();
    scribo::writer baseLog(const char* function) const { return {logName_.c_str(), function}; }

    P2PCEConnectionName name_;
    std::string className_;
    const char* mediaKindName_;
    std::string logName_;
    P2PCEConnInfo peer_;
    P2PCEAddress peerAddress_{};
    bool connectRequested_ = false;
    bool established_ = false;
};

/// Media as length-prefixed records on one TCP connection, directly or through the channel's proxy.
std::unique_ptr<P2PCERelayMedia> makeRtspMedia(const P2PCERelayMedia::Setup& setup);
/// Media as plain datagrams. Requests are repeated until they are answered.
std::unique_ptr<P2PCERelayMedia> makeRelayUdpMedia(const P2PCERelayMedia::Setup& setup);

/// Collects the bytes of a stream until they hold a whole message. The 16-bit length field bounds it.
class P2PCEAnswerBuffer {
public:
    /// Everything collected, once it begins with a whole message; the buffer then starts over.
    std::optional<std::vector<std::uint8_t>> add(p2p::byte_view bytes);

private:
    std::vector<std::uint8_t> bytes_;
};
