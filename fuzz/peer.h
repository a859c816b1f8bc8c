// What the fuzzers that play a server over loopback share.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <string_view>

#include "test_support/sockets.h"

/// Writes the bytes in pieces of `piece` (0 for all at once), as far as the peer takes them, then ends our side.
inline void send_in_pieces(const test_support::tcp_stream& peer, std::string_view bytes, std::size_t piece) {
    if (piece == 0) piece = bytes.size() + 1;
    for (; !bytes.empty(); bytes.remove_prefix(std::min(piece, bytes.size())))
        if (!peer.write(bytes.substr(0, piece))) break;
    ::shutdown(peer.descriptor(), SHUT_WR);
}
