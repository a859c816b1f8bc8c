#pragma once

#include <atomic>

#include "fake_http/HttpServer.h"
#include "fake_messaging/Switchboard.h"

namespace fake {

class HttpLink;

/// Serves a switchboard over the HTTP client/server channel, and answers "/capacity" with its own address.
///
/// Clients send their greeting over https to port 443. So the front also poses as an HTTP proxy that tunnels to itself;
/// make it the client's proxy, and point SSL_CERT_FILE at its certificate.
class HttpFront {
public:
    /// True when it has dealt with the request.
    using Interceptor = std::function<bool(const HttpRequest&, HttpPeer&)>;

    explicit HttpFront(Switchboard& switchboard, const std::string& address = "127.0.0.1");
    ~HttpFront();

    test_support::endpoint where() const { return server_->where(); }
    const Certificate& certificate() const { return certificate_; }
    std::vector<HttpRequest> requests() const { return server_->requests(); }
    /// The envelopes that were turned away for a wrong hash, a counter used twice or a secret sent in the clear.
    int violations() const { return violations_; }

    /// Sees every request first, on that request's thread.
    void intercept(Interceptor interceptor);
    void handle(const HttpRequest& request, HttpPeer& peer);
    /// Serves an envelope and gives the reply. A long poll waits for a packet, or for the peer to hang up.
    std::string serve(const HttpRequest& request, const HttpPeer& peer);

private:
    std::shared_ptr<HttpLink> openSession(const HttpRequest& request);
    std::shared_ptr<HttpLink> findSession(const std::string& envelope);

    Switchboard& switchboard_;
    const std::string address_;
    const Certificate certificate_;
    std::mutex mutex_;
    Interceptor interceptor_;
    std::map<std::string, std::shared_ptr<HttpLink>> sessions_;
    std::atomic<int> violations_ = 0;
    std::optional<HttpServer> server_;
};

/// The value of the first attribute with this name in an envelope; empty when there is none.
std::string attributeIn(const std::string& envelope, const std::string& name);

}  // namespace fake
