// What carries messages to and from one server or peer. A transport belongs to the run loop that created it.
#pragma once

#include <array>
#include <deque>
#include <utility>

#include "jxf/Events/JXFEvent.h"
#include "vktp/VKTPIdentity.h"
#include "vktp/VKTPMessage.h"

/// Everything asynchronous is reported as an event to the transport's listener. Compare the codes by address.
class VKTP_API ITransport : public virtual JXFObject {
public:
    /// The session is up.
    static const char* const VTE_Connect;
    static const char* const VTE_ConnectionFailed;
    /// The session ended without being asked to.
    static const char* const VTE_Disconnect;
    /// Carries the VKTPMessage.
    static const char* const VTE_SendSucceeded;
    /// Carries a MessageFailureInfo. It is sent, not posted, for the messages that `endSession` cancels.
    static const char* const VTE_SendFailed;
    /// Carries the VKTPMessage.
    static const char* const VTE_PacketReceived;
    static const char* const VTE_Error;
    /// The server has changed a setting: carries its name as a JXFString, and the value as the parameter.
    static const char* const VTE_ConnectionFeedback;
    /// Reliable messaging wants a message to go through the service again; carries a ResendMessageInfo.
    static const char* const VTE_ResendMessage;
    /// Carries a VKTPMessage that is to be handed to the transport again, ahead of all others.
    static const char* const VTE_RetryQueueMessage;

    /// "host:port"; set it before `beginSession`.
    virtual JXFConstStringPtr connectionString() const = 0;
    virtual void setConnectionString(const JXFConstStringPtr& text) = 0;

    /// Starts connecting; the outcome arrives as an event unless `error` is set.
    virtual void beginSession(JXFError& error) = 0;
    /// Ends the session at once and fails the queued messages with VKTP_OperationCancelled.
    virtual void endSession() = 0;
    virtual bool isConnected() const = 0;
    /// True when the message was taken; an event then tells its outcome.
    virtual bool sendMessage(const VKTPMessagePtr& message) = 0;

    virtual unsigned getSessionID() = 0;
    virtual void setSessionID(unsigned sessionId) = 0;
    virtual void setHeaderByteOrder(VKTPHeaderByteOrder order) = 0;
    /// The login cookies; only the HTTP transports use them.
    virtual void setCookies(const JXFStringPtr& tCookie, const JXFStringPtr& oCookie) = 0;

    /// Makes the transport's logger, below `parent` if there is one. Until then nothing is logged.
    virtual void initLogger(const JXFSharedPtr<JXFLogLogger>& parent, const JXFStringPtr& name) = 0;
    virtual JXFSharedPtr<JXFLogLogger> logger() = 0;
};

class VKTP_API MessageFailureInfo : public JXFEventDataHolder<std::pair<VKTPMessagePtr, JXFError>> {
public:
    MessageFailureInfo(const VKTPMessagePtr& message, const JXFError& error) : JXFEventDataHolder({message, error}) {}
};

/// A message with its sender and recipient, either of which may be absent.
class VKTP_API ResendMessageInfo : public virtual JXFObject {
public:
    ResendMessageInfo(VKTPMessagePtr message, VKTPIdentityPtr sender, VKTPIdentityPtr recipient)
        : message_(std::move(message)), sender_(std::move(sender)), recipient_(std::move(recipient)) {}

    VKTPMessagePtr message() const { return message_; }
    VKTPIdentityPtr senderIdentity() const { return sender_; }
    VKTPIdentityPtr recipientIdentity() const { return recipient_; }

private:
    VKTPMessagePtr message_;
    VKTPIdentityPtr sender_;
    VKTPIdentityPtr recipient_;
};

/// What a transport's reader has seen, in the order in which reliable messaging reports it.
enum VKTPReceiveCounter {
    VKTP_HeadersRead,
    VKTP_GoodPackets,
    /// Delivered in spite of a complaint, or discarded with their header.
    VKTP_BadPackets,
    VKTP_InvalidLengths,
    VKTP_InvalidCommands,
    VKTP_MissingSignatures,
    VKTP_BytesBeforeSignature,
    // A gap is what a body holds behind its last complete field.
    VKTP_GapsOfZeros,
    VKTP_GapsWithSignature,
    VKTP_UnknownGaps,
    VKTP_ReceiveCounterCount,
};

using VKTPReceiveStats = std::array<unsigned, VKTP_ReceiveCounterCount>;

/// The base of the real transports: their settings, their protocol log and their receive statistics.
class VKTP_API VKTPTransport : public ITransport, public virtual JXFEventListener, public virtual JXFEventEmitter {
public:
    /// The milliseconds between two messages to the server.
    static constexpr unsigned MINIMUM_MESSAGE_SEND_INTERVAL = 128;

    JXFConstStringPtr connectionString() const override { return connectionString_; }
    void setConnectionString(const JXFConstStringPtr& text) override { connectionString_ = JXFString::make(text); }
    void beginSession(JXFError& error) override { error = JXFError(); }
    void endSession() override {}
    /// Only checks that the network is there, and logs. A derived transport sends when this returns true.
    bool sendMessage(const VKTPMessagePtr& message) override;
    unsigned getSessionID() override { return sessionId_; }
    void setSessionID(unsigned sessionId) override { sessionId_ = sessionId; }
    void setHeaderByteOrder(VKTPHeaderByteOrder order) override { headerByteOrder_ = order; }
    void setCookies(const JXFStringPtr&, const JXFStringPtr&) override {}
    void initLogger(const JXFSharedPtr<JXFLogLogger>& parent, const JXFStringPtr& name) override;
    JXFSharedPtr<JXFLogLogger> logger() override { return logger_; }

    /// Adds the receive counters to `totals` and clears them.
    void getStats(VKTPReceiveStats& totals);
    /// Whether outcomes of messages are still on their way to the listener.
    bool tellsOutcomesLater() const { return !untoldOutcomes_.empty(); }
    void clearStatCounters() { stats_ = {}; }

    /// One info line about a packet, with the body, its secrets masked, attached.
    ///@{
    void logMessage(const char* prefix, const VKTPMessageHeader& header, std::string_view body) const;
    void logMessage(const VKTPMessageHeader& header, std::string_view body, bool sent) const;
    void logMessage(std::string_view packet, bool sent) const;
    ///@}

protected:
    /// The base name of the transport's logger.
    virtual JXFConstStringPtr loggingName() const = 0;
    /// The bytes to send, by default the binary packet; an empty pointer when the message cannot be encoded.
    virtual JXFSharedPtr<JXFBuffer<char>> makeNetPacket(const JXFSharedPtr<const VKTPMessage>& message);
    virtual bool isNetworkConnected() const = 0;

    /// A new header has been read; its packet counts as good until somebody complains.
    void countHeader();
    void countComplaint(VKTPReceiveCounter complaint);
    /// Counts the current packet as good or bad.
    void countPacket() { ++stats_[packetGood_ ? VKTP_GoodPackets : VKTP_BadPackets]; }
    bool isPacketGood() const { return packetGood_; }

    /// @name What became of the messages, which the listener hears in the order in which it is told here
    ///@{
    /// Posts the outcome.
    void tellOutcome(const char* code, JXFSharedPtr<JXFObject> data);
    /// Sends the outcome at once, after those told before that are still on their way.
    void tellOutcomeNow(const char* code, JXFSharedPtr<JXFObject> data);
    /// For `processEvent`: passes on the posted outcomes when the event is the one that carries them.
    bool tellsOutcomes(const JXFEvent& event);
    ///@}

    JXFSharedPtr<JXFLogLogger> logger_;

private:
    JXFStringPtr connectionString_;
    unsigned sessionId_ = 0;
    VKTPHeaderByteOrder headerByteOrder_ = VKTPHeaderByteOrder::Network;
    VKTPReceiveStats stats_{};
    bool packetGood_ = true;
    void tellUntoldOutcomes();

    std::deque<std::pair<const char*, JXFSharedPtr<JXFObject>>> untoldOutcomes_;
};
