#pragma once

#include "vktp/filetransfer/JXFHTTPMessageTransport.h"

class JXFHTTPServerInstance;
class VKTPSilenceTimer;

/// Hears how a request goes. Unless the owner disconnects it, each instance ends in exactly one of the last three.
class VKTP_API JXFHTTPServerObserver : public virtual JXFObject {
public:
    using Instance = JXFSharedPtr<JXFHTTPServerInstance>;

    /// After each validation: twice for a POST, at its head and at its end.
    virtual void OnNewRequest(Instance instance, JXFSharedPtr<JXFHTTPRequest> request, unsigned id) = 0;
    virtual void OnRequestProgress(unsigned id, JXFHTTPMessageExchangeStatus status, unsigned bytes,
                                   unsigned total) = 0;
    /// The response has been sent, or at least the whole upload stored.
    virtual void OnRequestComplete(unsigned id, Instance instance, int result) = 0;
    /// The connection has ended before that.
    virtual void OnDisconnect(unsigned id, Instance instance) = 0;
    /// The upload could not be stored, or the resource not opened.
    virtual void OnReceiveRequestError(unsigned id, Instance instance, int error) = 0;
};

/// Decides what a request gets.
class VKTP_API JXFHTTPServerDelegate : public virtual JXFObject {
public:
    using Request = JXFSharedPtr<JXFHTTPRequest>;

    /// Status 200 accepts the request, and any other is answered with 404. `id` names it in all later calls.
    virtual void ValidateRequest(Request request, int& status, unsigned& id, int& spare) = 0;
    /// The body for a GET or HEAD. For HEAD the id is 0, as it is in all later reports.
    virtual void GetResourceForRequest(Request request, JXFSharedPtr<JXFDataSource>& resource, unsigned id) = 0;
    /// The posted body has been stored. A result of 0 says that it could not be kept, and the peer gets an error
    /// page in place of the 200.
    virtual void PostResourceForRequest(Request request, int& result, unsigned id) = 0;
    virtual void GetContentStorageForRequest(Request request, JXFSharedPtr<JXFDataSource>& storage, unsigned id) = 0;
};

/// Serves one GET, HEAD or POST on an accepted connection, then shuts that down; any other method is answered with
/// 501, once its body has been dropped. It belongs to the connection's run
/// loop. Delegate and observer are held weakly, and may disconnect or release the instance from any of their calls.
/// A connection that moves no byte for 30 seconds is shut down, and counts as disconnected.
class VKTP_API JXFHTTPServerInstance : public JXFNetworkClient {
public:
    /// The event of the timer that watches the connection.
    static const char* const SilenceEvent;

    explicit JXFHTTPServerInstance(JXFWeakPtr<JXFHTTPServerDelegate> delegate);
    ~JXFHTTPServerInstance() override;

    void SetObserver(JXFWeakPtr<JXFHTTPServerObserver> observer) { observer_ = std::move(observer); }
    /// Only the first connection counts.
    virtual void Attach(const JXFSharedPtr<JXFNetworkConnection>& connection);
    /// The observer hears nothing more.
    virtual void Disconnect();

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    using Request = JXFSharedPtr<JXFHTTPRequest>;
    enum class Outcome { Complete, Disconnected, Error };

    void prepareStorage(const Request& request);
    void handleRequest(const Request& request);
    bool validate(JXFHTTPServerDelegate& delegate, const Request& request);
    void respond(JXFHTTPServerDelegate& delegate, const Request& request);
    void sendErrorPage(int code, JXFHTTPMessage::HTTPVersion version);
    void reportProgress(JXFHTTPMessageExchangeStatus status) const;
    void finish(Outcome outcome);

    JXFWeakPtr<JXFHTTPServerDelegate> delegate_;
    JXFWeakPtr<JXFHTTPServerObserver> observer_;
    JXFSharedPtr<JXFHTTPMessageTransport> transport_;
    unsigned requestId_ = 0;
    bool uploadStored_ = false;
    bool resourceFailed_ = false;
    bool finished_ = false;
    std::unique_ptr<VKTPSilenceTimer> silence_;
};
