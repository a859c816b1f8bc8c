// A small blocking HTTP server for tests, with its own parser: one thread and one request for each connection.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "test_support/files.h"
#include "test_support/sockets.h"

struct ssl_ctx_st;
struct ssl_st;

namespace fake {

/// A self-signed certificate for one host name or IPv4 address. Point SSL_CERT_FILE at `file` to trust it.
class Certificate {
public:
    explicit Certificate(const std::string& host);

    std::string file() const { return folder_ / "certificate.pem"; }
    ssl_ctx_st* context() const { return context_.get(); }

private:
    test_support::temp_folder folder_;
    std::shared_ptr<ssl_ctx_st> context_;
};

struct HttpRequest {
    /// Empty when the header is absent; `name` is in lower case.
    std::string header(const std::string& name) const;
    /// The target without scheme and host, which it has when the server is used as a proxy.
    std::string path() const;

    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;
    std::string body;
    bool secure = false;
    /// What the client asked to CONNECT to first, if it did.
    std::string tunnel;
};

/// The server's end of one connection, which closes when the handler returns.
class HttpPeer {
public:
    explicit HttpPeer(test_support::tcp_stream stream) : stream_(std::move(stream)) {}

    /// False when the client has gone.
    bool write(std::string_view bytes) const;
    bool respond(int code, std::string_view body = {}) const;
    /// Fewer bytes only when the client has gone.
    std::string read(std::size_t count) const;
    /// Whether the client closes, or the server stops, within the limit.
    bool hangsUp(std::chrono::milliseconds limit = test_support::forever) const { return stream_.readable(limit); }

private:
    friend class HttpServer;

    bool readHead(HttpRequest& request) const;
    bool startTls(const Certificate& certificate);

    test_support::tcp_stream stream_;
    std::shared_ptr<ssl_st> tls_;
};

/// With a certificate it also takes TLS, either at once or inside a CONNECT tunnel that ends at itself.
class HttpServer {
public:
    /// Runs on the connection's thread.
    using Handler = std::function<void(const HttpRequest&, HttpPeer&)>;

    struct Options {
        test_support::endpoint where;
        const Certificate* certificate = nullptr;
        /// Without this the handler reads the request's body itself.
        bool readsBodies = true;
    };

    explicit HttpServer(Handler handler) : HttpServer(std::move(handler), Options()) {}
    HttpServer(Handler handler, Options options);
    /// Cuts every connection and waits for the handlers.
    ~HttpServer();

    test_support::endpoint where() const { return listener_.local(); }
    std::string url(const std::string& path = "/") const { return "http://" + where().text() + path; }
    /// The requests so far; each is recorded before it is handled.
    std::vector<HttpRequest> requests() const;

private:
    void acceptConnections();
    void serve(HttpPeer& peer);

    Handler handler_;
    Options options_;
    test_support::tcp_listener listener_;
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::list<HttpPeer> peers_;
    std::list<std::jthread> workers_;
    std::thread acceptor_;
};

}  // namespace fake
