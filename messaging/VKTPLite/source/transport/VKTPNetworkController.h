#pragma once

#include <deque>
#include <functional>

#include "transport/VKTPMessageRateLimiter.h"
#include "vktp/VKTPTransportConfigurator.h"

class VKTPReliableMessaging;

/// Stands in front of one real transport: it spaces outgoing messages, routes both directions through the owning
/// service's reliable messaging, and passes the transport's events on to its own listener in their order.
///
/// Call one of the `initialize` operations first. A controller serves one connection attempt.
class VKTPNetworkController : public ITransport,
                              public INetworkControllerNotifier,
                              public virtual JXFEventListener,
                              public virtual JXFEventEmitter {
public:
    using Configuration = JXFSharedPtr<VKTPConfigurationDatabase>;
    using Logger = JXFSharedPtr<JXFLogLogger>;
    /// Sees each received packet before anything else does; it may change the packet, and drops it with false.
    using PacketGate = std::function<bool(const VKTPMessagePtr&)>;

    /// The id is the one under which the owning service registered its reliable messaging.
    explicit VKTPNetworkController(unsigned ownerInstanceId);
    ~VKTPNetworkController() override;

    void initializeFromConfiguration(const Configuration& configuration, const Logger& logger, int attempt);
    /// An empty server leaves server, port and route to the configuration.
    void initializeForServer(const Configuration& configuration, const JXFConstStringPtr& server, std::uint16_t port,
                             bool direct, const Logger& logger, int attempt);
    /// `direct` is for a peer's address.
    void initializeForPort(const Configuration& configuration, const JXFConstStringPtr& server, std::uint16_t port,
                           bool direct, const Logger& logger);
    /// Over a connection that a peer has opened.
    void initializeWithConnection(const JXFSharedPtr<JXFNetworkConnection>& connection);

    unsigned notifierId() const { return notifierId_; }
    void setPacketGate(PacketGate gate) { gate_ = std::move(gate); }
    bool queueMessage(const VKTPMessagePtr& message, bool atFront);
    /// Gives the listener, right now, what is still on its way to it.
    void deliverPendingEvents();
    /// After the end of the session: whether a request still carries a message, whose outcome comes within the
    /// transport's own time-out.
    bool owesOutcome() const;

    JXFConstStringPtr connectionString() const override { return transport_->connectionString(); }
    void setConnectionString(const JXFConstStringPtr& text) override { transport_->setConnectionString(text); }
    void beginSession(JXFError& error) override;
    void endSession() override;
    bool isConnected() const override { return transport_->isConnected(); }
    /// Always takes the message; a refusal by the transport comes back as VTE_SendFailed.
    bool sendMessage(const VKTPMessagePtr& message) override { return queueMessage(message, false); }
    unsigned getSessionID() override { return transport_->getSessionID(); }
    void setSessionID(unsigned sessionId) override { transport_->setSessionID(sessionId); }
    void setHeaderByteOrder(VKTPHeaderByteOrder order) override { transport_->setHeaderByteOrder(order); }
    void setCookies(const JXFStringPtr& t, const JXFStringPtr& o) override { transport_->setCookies(t, o); }
    void initLogger(const Logger& parent, const JXFStringPtr& name) override;
    Logger logger() override { return logger_; }

    bool send(const VKTPMessagePtr& message) override;
    void packetReceived(const VKTPMessagePtr& message) override;
    Transmission transmit(const VKTPMessagePtr& message) override;
    void resend(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                const VKTPIdentityPtr& recipient) override;
    void getStats(VKTPReceiveStats& totals) override { transport_->getStats(totals); }
    void abandon() override;

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    struct PendingEvent {
        const char* code;
        JXFSharedPtr<JXFObject> data;
        unsigned parameter = 0;
    };

    void adopt(JXFSharedPtr<VKTPTransport> transport, bool toPeer);
    void onTransportEvent(const JXFEvent& event);
    void onPacket(const VKTPMessagePtr& message);
    void onSendFailed(const JXFSharedPtr<MessageFailureInfo>& failure);
    bool takesOver(const VKTPMessage& message) const;
    void report(PendingEvent event);

    const unsigned notifierId_;
    const unsigned ownerInstanceId_;
    JXFSharedPtr<VKTPTransport> transport_;
    JXFSharedPtr<VKTPMessageRateLimiter> rateLimiter_;
    JXFSharedPtr<VKTPReliableMessaging> reliableMessaging_;
    Logger logger_;
    PacketGate gate_;
    bool toPeer_ = false;
    bool ended_ = false;

    /// The listener hears of these once reliable messaging is off the stack, since it may do anything in return.
    std::deque<PendingEvent> pending_;
    bool deliveryScheduled_ = false;
};
