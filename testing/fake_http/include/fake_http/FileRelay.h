#pragma once

#include "fake_http/HttpServer.h"

namespace fake {

/// The file relay: a GET of /relay gives what a POST with the same query has left. It refuses requests without cookies.
/// Relay URLs have no port, so make it the client's HTTP proxy.
class FileRelay {
public:
    test_support::endpoint where() const { return server_.where(); }
    std::vector<HttpRequest> requests() const { return server_.requests(); }

private:
    void handle(const HttpRequest& request, const HttpPeer& peer) const;

    HttpServer server_{[this](const HttpRequest& request, HttpPeer& peer) { handle(request, peer); }};
};

}  // namespace fake
