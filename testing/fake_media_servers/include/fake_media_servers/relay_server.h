#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fake {

/// A media relay on a thread of its own. Allocate, over TCP, reserves the UDP ports P and P + 1 until that connection
/// and the sessions' own connections have closed. Each of them is one session, which its owner opens and a guest joins
/// over UDP, TCP or both; media is forwarded between the two, or between the owner and a plain RTP peer. Any thread may
/// call its operations.
class relay_server {
public:
    enum class request_type : std::uint16_t {
        allocate = 0x0003,
        remote_associate = 0x9000,
        open_session = 0x9003,
        associate = 0x9006,
        reconnect = 0xFFFF,
    };

    /// What the relay does with a request in place of granting it.
    enum class fault { none, silence, refusal, empty_answer, garbage };

    struct request {
        request_type type;
        bool over_tcp;
        std::string token;
        std::string session_id;
        std::uint32_t connection_name;
        std::uint32_t port;
    };

    struct options {
        std::string address;
        std::uint16_t port = 0;     ///< The TCP port; 0 takes a free one.
        std::string token{};        ///< When not empty, requests with another token are refused.
        bool block_udp = false;     ///< Datagrams vanish, as behind a firewall.
        bool byte_by_byte = false;  ///< Answers over TCP leave in segments of one byte.
    };

    explicit relay_server(const options& settings);
    ~relay_server();

    std::uint16_t port() const;

    void misbehave(request_type type, fault what);
    /// Sends these bytes in the same segment or datagram as every later answer to Associate.
    void append_to_associate_answers(std::vector<std::uint8_t> bytes);
    void drop_connections();

    std::vector<request> requests() const;
    int forwarded_over_udp() const;
    int forwarded_over_tcp() const;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace fake
