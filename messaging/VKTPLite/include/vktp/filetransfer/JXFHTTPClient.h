#pragma once

#include <deque>
#include <optional>

#include "vktp/filetransfer/JXFHTTPMessageTransport.h"

class VKTPSilenceTimer;
class VKTPStagedFile;

class VKTP_API JXFHTTPClientObserver : public virtual JXFObject {
public:
    /// Only for a connection made by JXFHTTPClient::Connect.
    ///@{
    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    ///@}
    /// The first argument is always 0.
    virtual void OnTransferProgress(unsigned, JXFHTTPMessageExchangeStatus status, unsigned bytes, unsigned total) = 0;
    /// Once for each request. It has succeeded when a 200, 201 or 303 arrived whole, and its body did not run past the
    /// size that a target file was given with JXFFileDataSource::SetSize; the body of a 200 or 201 is the response's
    /// content. Otherwise the response has the server's code, or 0 when no usable answer came, also when
    /// the connection moved no byte for 30 seconds.
    virtual void OnResponseReceived(bool succeeded, JXFSharedPtr<JXFHTTPResponse> response) = 0;
};

/// A small HTTP client for applications. It sends its requests in order, one at a time. A request whose connection
/// stays silent for 30 seconds fails, and the next one goes out.
/// It belongs to the run loop that made it; observers are held weakly and may call it.
class VKTP_API JXFHTTPClient : public JXFNetworkClient {
public:
    using Observer = JXFWeakPtr<JXFHTTPClientObserver>;
    using Content = JXFSharedPtr<JXFDataSource>;

    /// The event of the timer that watches the request in flight.
    static const char* const SilenceEvent;

    explicit JXFHTTPClient(JXFSharedPtr<JXFDataSourceCache> cache);
    ~JXFHTTPClient() override;

    /// See JXFHTTPCookieJar.
    ///@{
    void AddCookie(const JXFConstStringPtr& text, const JXFConstStringPtr& domain) { jar_.AddCookie(text, domain); }
    void ClearAllCookies() { jar_.Clear(); }
    ///@}
    /// For requests that name no observer.
    void SetDefaultObserver(Observer observer) { defaultObserver_ = std::move(observer); }
    /// An empty host means no proxy.
    void SetProxy(const JXFConstStringPtr& host, std::uint16_t port);

    /// Opens a connection that stays open between requests; without it each request has its own.
    /// False while the client has any other connection.
    bool Connect(const JXFConstStringPtr& host, std::uint16_t port);
    /// Fails the request in flight. Those that wait go out at once, each over a connection of its own.
    void Disconnect();

    /// Queue a request and give its id, or 0 for a bad URL. With an empty `host`, `urlOrPath` is a URL, whose port
    /// wins over `port`. The response's body goes to the cache's target for `id`; id 0 makes a buffer for it. A target
    /// file is written beside itself and takes its own place only when the request succeeds, so that one that fails
    /// leaves it as it was.
    ///@{
    unsigned Get(const JXFConstStringPtr& host, const JXFConstStringPtr& urlOrPath, const Content& content, unsigned id,
                 const Observer& observer, std::uint16_t port = JXFHTTPRequest::defaultPort) {
        return InternalMakeRequest(JXFHTTPRequest::GET, host, urlOrPath, content, id, observer, port);
    }
    unsigned Put(const JXFConstStringPtr& host, const JXFConstStringPtr& urlOrPath, const Content& content, unsigned id,
                 const Observer& observer, std::uint16_t port = JXFHTTPRequest::defaultPort) {
        return InternalMakeRequest(JXFHTTPRequest::PUT, host, urlOrPath, content, id, observer, port);
    }
    unsigned Post(const JXFConstStringPtr& host, const JXFConstStringPtr& urlOrPath, const Content& content,
                  unsigned id, const Observer& observer, std::uint16_t port = JXFHTTPRequest::defaultPort) {
        return InternalMakeRequest(JXFHTTPRequest::POST, host, urlOrPath, content, id, observer, port);
    }
    unsigned Head(const JXFConstStringPtr& host, const JXFConstStringPtr& urlOrPath, const Content& content,
                  unsigned id, const Observer& observer, std::uint16_t port = JXFHTTPRequest::defaultPort) {
        return InternalMakeRequest(JXFHTTPRequest::HEAD, host, urlOrPath, content, id, observer, port);
    }
    ///@}

    /// Reads "scheme://host[:port]/path", with any scheme; the path is required.
    static bool ParseURL(const JXFConstStringPtr& url, JXFStringPtr& host, std::uint16_t& port, JXFStringPtr& path);

private:
    struct Entry {
        JXFSharedPtr<JXFHTTPRequest> request;
        Observer observer;
        unsigned id;
    };

    void processEvent(JXFSharedPtr<JXFEvent> event) override;
    unsigned InternalMakeRequest(JXFHTTPRequest::RequestCommand command, JXFConstStringPtr host,
                                 const JXFConstStringPtr& urlOrPath, const Content& content, unsigned id,
                                 const Observer& observer, std::uint16_t port);
    unsigned ExecuteRequest(const JXFSharedPtr<JXFHTTPRequest>& request, const Observer& observer, unsigned id);
    void DoGreatStuff();
    void InternalConnect(const JXFStringPtr& address);
    JXFStringPtr addressFor(const JXFConstStringPtr& host, std::uint16_t port) const;
    JXFSharedPtr<JXFHTTPClientObserver> currentObserver() const;
    JXFSharedPtr<JXFDataSource> storageFor(const JXFSharedPtr<JXFDataSource>& target);
    bool placeBody(bool succeeded, JXFHTTPResponse* response);
    void takeNextRequest();
    void endRequest(bool succeeded, JXFSharedPtr<JXFHTTPResponse> response);
    void onResponse(bool succeeded, const JXFSharedPtr<JXFHTTPResponse>& response);
    void onConnectionLost();
    void dropConnection();

    const JXFSharedPtr<JXFDataSourceCache> cache_;
    JXFHTTPCookieJar jar_;
    JXFStringPtr proxy_;
    Observer defaultObserver_;
    Observer currentObserver_;

    JXFSharedPtr<JXFHTTPMessageTransport> transport_;
    JXFStringPtr address_;
    bool connected_ = false;
    bool persistent_ = false;

    std::deque<Entry> queue_;
    std::optional<unsigned> inFlight_;
    /// Where the body of the request in flight goes when its target is a file.
    std::unique_ptr<VKTPStagedFile> arriving_;
    /// Measured afresh from each sign of life.
    std::unique_ptr<VKTPSilenceTimer> silence_;
};
