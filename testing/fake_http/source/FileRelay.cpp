/*
 * Answers GET requests for /relay out of the bodies that the HTTP server has recorded from earlier
 * POSTs, so the relay keeps no store of its own.
 */
#include "fake_http/FileRelay.h"

namespace fake {

void FileRelay::handle(const HttpRequest& request, const HttpPeer& peer) const {
    if (request.header("cookie").empty()) return void(peer.respond(403));
    if (request.path().starts_with("/relay?token=")) {
        if (request.method == "POST") return void(peer.respond(200));
        // The oldest POST with the same target wins if there are several.
        for (const HttpRequest& earlier : requests())
            if (earlier.method == "POST" && earlier.target == request.target)
                return void(peer.respond(200, earlier.body));
    }
    peer.respond(404, "no such file");
}

}  // namespace fake
