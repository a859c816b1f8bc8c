#pragma once

#include <optional>
#include <string>

#include "test_support/process.h"
#include "test_support/sockets.h"

namespace test_media {

/// A real third-party SIP phone on the loopback address, ready when its constructor returns. It answers every call,
/// speaks PCMU and says a tone of `tone_hz` for a minute.
class baresip {
public:
    /// No sound that the calling library makes has this frequency.
    static constexpr int tone_hz = 1350;

    enum class voice { tone, echo /**< says what it hears instead */ };

    /// `account` is a line of its accounts file, such as "<sip:bob@127.0.0.1>;regint=0". With an `address`, of the
    /// network namespace in which it is made, it speaks SIP and sends media there, knowing nothing of a NAT beyond.
    explicit baresip(const std::string& account, voice says = voice::tone, const std::string& address = {});

    test_support::endpoint sip_endpoint() const { return sip_port_.local(); }
    pid_t id() const { return process_->id(); }
    std::string output() const { return process_->output(); }

    /// Sends one of its commands, such as "dial" or "hangup".
    void command(const std::string& name, const std::string& parameter = {}) const;
    /// Waits for an event such as "CALL_ESTABLISHED".
    [[nodiscard]] bool await_event(const std::string& type) const;

private:
    test_support::temp_folder folder_;
    // Signalling on an address of its own, since SIP over TLS takes the port after `sip_port_`, which nothing holds.
    // Media stay on 127.0.0.1, where its unbound sockets send from, unless it is given an address.
    std::string address_ = test_support::private_loopback_address();
    std::string media_address_;
    test_support::reserved_port sip_port_;
    test_support::reserved_port control_port_{{address_}};
    std::optional<test_support::child_process> process_;
    test_support::tcp_stream control_;
};

/// The processor time that a process has used.
double cpu_seconds(pid_t process);

}  // namespace test_media
