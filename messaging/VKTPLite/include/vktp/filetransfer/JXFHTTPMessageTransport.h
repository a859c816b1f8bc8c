#pragma once

#include <array>
#include <memory>

#include "jxf/Network/JXFNetworkConnection.h"
#include "vktp/filetransfer/JXFHTTPMessage.h"

class JXFHTTPMessageReader;

/// Carries HTTP messages over one connection, and either sends or awaits one at a time. The server side starts by
/// awaiting a request, the client side by sending one. It belongs to the connection's run loop.
///
/// Events that carry a message are delivered at once, and their handlers may call any operation. The others are posted.
class VKTP_API JXFHTTPMessageTransport : public virtual JXFEventListener, public virtual JXFEventEmitter {
public:
    static const char* const HTE_Connect;
    /// The connection has failed or gone, other than by `Disconnect`. A message under way has then failed too.
    static const char* const HTE_Disconnect;
    /// Carries a message that could not be stored or is malformed, in which case HTE_Disconnect follows; or a
    /// response other than 200 and 303, after its body has been dropped.
    static const char* const HTE_Error;
    static const char* const HTE_MessageReceived;
    static const char* const HTE_MessageSent;
    /// Carries a request that brings a body, or is a POST. The handler may call `SetIncomingContentStorage`.
    static const char* const HTE_NeedContentStorageForRequest;
    static const char* const HTE_ReceiveDataProgress;
    static const char* const HTE_SendDataProgress;

    /// The size of each buffer, and so of the largest head.
    static constexpr int bufferSize = 16384;

    JXFHTTPMessageTransport(JXFSharedPtr<JXFNetworkConnection> connection, bool serverSide);
    ~JXFHTTPMessageTransport() override;

    /// Becomes the connection's listener and, unless it is connected, starts connecting to "host:port".
    virtual bool Connect(const JXFConstStringPtr& address);
    /// Shuts the connection down and closes the bodies under way. No event reports it.
    virtual void Disconnect();

    /// Becomes the content of the request that is being received. A message that is sent brings its own.
    virtual void SetOutgoingContent(JXFSharedPtr<JXFDataSource> source);
    /// Where the next body goes; the transport opens and closes it. Without one the body is dropped. A body that runs
    /// past the size that a file was given with JXFFileDataSource::SetSize, or ends short of it, fails with HTE_Error.
    virtual void SetIncomingContentStorage(JXFSharedPtr<JXFDataSource> storage) { storage_ = std::move(storage); }

    /// Opens the message's content, sends both and closes it. False when nothing was started: the transport is busy
    /// or not connected, the head does not fit, or the content cannot be opened or is too large.
    virtual bool SendMessage(const JXFSharedPtr<JXFHTTPMessage>& message);

    /// Of the message under way: the bytes sent, head included, or the body bytes received.
    unsigned GetBytesTransferred() const;
    /// The size of its body; 0 when that is not known.
    unsigned GetBytesTotal() const;

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    enum class State { Idle, Sending, AwaitingHead, AwaitingBody };

    void sendSome();
    bool refill();
    void finishSending();
    void receiveSome();
    void consume(std::string_view input);
    void beginBody();
    void finishReceiving();
    void failReceiving();
    void onDisconnect();
    void abort();
    void closeBodies();

    const JXFSharedPtr<JXFNetworkConnection> connection_;
    const bool serverSide_;
    State state_;
    bool errorSeen_ = false;

    JXFSharedPtr<JXFHTTPMessage> outgoing_;
    JXFSharedPtr<JXFDataSource> source_;  // while we have it open
    unsigned bodySize_ = 0;
    unsigned bodyLeft_ = 0;
    unsigned bytesSent_ = 0;
    std::array<char, bufferSize> sendBuffer_;
    std::string_view pending_;
    bool readDeferred_ = false;

    std::unique_ptr<JXFHTTPMessageReader> reader_;
    JXFSharedPtr<JXFDataSource> storage_;
    JXFSharedPtr<JXFDataSource> sink_;  // while we have it open
};
