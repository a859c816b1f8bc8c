#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fake {

/// The network that a `stun_server` makes its clients believe they are in.
enum class nat_kind { none, firewall, full_cone, restricted_cone, port_restricted_cone, symmetric };

/// A classic STUN server on a thread of its own. On loopback every client is mapped to its own address, so the server
/// can pretend that a NAT stands in between. Any thread may call its operations.
class stun_server {
public:
    static constexpr std::uint16_t port = 3478;

    struct options {
        std::string address;
        std::string alternate_address{};  ///< Answers change-IP requests; without it they are ignored.
        nat_kind nat = nat_kind::none;
        std::string public_address = "203.0.113.7";  ///< What the pretended NAT maps its clients to.
        std::uint16_t tcp_port = port;               ///< Where binding-lifetime tests over TCP are answered.
    };

    /// Edits an answer before it is sent; an answer left empty is not sent.
    using tamper_function = std::function<void(std::vector<std::uint8_t>& answer)>;

    explicit stun_server(const options& settings);
    ~stun_server();

    void tamper(tamper_function edit);
    void fall_silent();
    void drop_connections();

    /// The number of Binding Requests handled so far, answered or not.
    int requests() const;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace fake
