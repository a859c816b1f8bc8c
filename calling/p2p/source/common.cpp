/*
 * Gives channel types and connections their names for the log, reads port numbers, and wraps
 * connecting a socket and sizing its buffers. The names come from two tables indexed by the enum
 * values.
 */
#include "common.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "p2p/socket.h"

namespace p2p {

namespace {

// The order must follow the enum's values. A type beyond the table makes at() throw, whereas an
// unlisted connection name falls back to UNKNOWN through index_of.
constexpr std::array type_names{"UDP", "TCP", "STUN", "TURN_UDP", "TURN_TCP", "RELAY_TCP", "RELAY_UDP"};
constexpr std::array connection_names{"UNKNOWN", "RTPA", "RTCPA", "RTPV", "RTCPV"};

std::size_t index_of(P2PCEConnectionName name) {
    const auto index = static_cast<std::size_t>(name);
    return index < connection_names.size() ? index : 0;
}

}  // namespace

const char* name_of(P2PCEChannelType type) { return type_names.at(type); }

const char* name_of(P2PCEConnectionName name) { return connection_names[index_of(name)]; }

const char* channel_log_name(P2PCEConnectionName name, P2PCEChannelType type) {
    // Built once, on the first call, so the returned pointers stay valid. Each entry has 22 bytes,
    // which the longest pair, UNKNOWN with RELAY_TCP, fills with its terminator; a longer name
    // would be cut short.
    static const auto table = [] {
        std::array<std::array<std::array<char, sizeof "p2p-UNKNOWN:RELAY_TCP">, type_names.size()>,
                   connection_names.size()>
            names;
        for (std::size_t row = 0; row < names.size(); ++row)
            for (std::size_t column = 0; column < type_names.size(); ++column)
                std::snprintf(names[row][column].data(), names[row][column].size(), "p2p-%s:%s", connection_names[row],
                              type_names[column]);
        return names;
    }();
    return table[index_of(name)].at(type).data();
}

std::uint16_t parse_port(std::string_view text) {
    std::uint16_t port = 0;
    // On failure port keeps its 0: "70000" overflows and gives 0, while "5060x" gives 5060.
    std::from_chars(text.data(), text.data() + text.size(), port);
    return port;
}

void connect_to(P2PCESocketImp_NSPR& socket, const std::string& host, std::uint16_t port, bool& ok, int timeoutMs) {
    const auto address = textToAddress(host, port);
    // A false ok from the caller stays false and prevents the connect, as does a failed lookup,
    // which leaves no address to dereference.
    ok = ok && address;
    if (ok) socket.connect(*address, true, ok, timeoutMs);
}

void set_buffer_sizes(P2PCESocketImp_NSPR& socket, int receive_size, int send_size, scribo::writer log,
                      log_level log_line) {
    using Socket = P2PCESocketImp_NSPR;
    const auto resize = [&](const char* name, auto get, auto set, int size) {
        bool ok = false;
        const int before = (socket.*get)(ok);
        (log.*log_line)("getsockopt current status=%d, %s-size=%d", ok, name, before);
        (socket.*set)(size, ok);
        // Read back because the system may grant another size than the one asked for.
        const int after = (socket.*get)(ok);
        (log.*log_line)("getsockopt new status=%d, %s-size=%d", ok, name, after);
    };
    resize("recv", &Socket::recvBufferSize, &Socket::setRecvBufferSize, receive_size);
    resize("send", &Socket::sendBufferSize, &Socket::setSendBufferSize, send_size);
}

}  // namespace p2p
