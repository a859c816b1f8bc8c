// What the engine asks of the operating system beyond NSPR.
#pragma once

#include <prio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace p2p {

/// The IPv4 address of the first running interface that is not loopback.
std::optional<std::uint32_t> interface_address();

/// The proxy that the user's settings name for `url`.
std::optional<std::string> system_proxy_text(const std::string& url);

/// Descriptors that the kernel keeps watching between waits, so that a wait costs nothing for each of them, as
/// PR_Poll does. Readiness is level-triggered and told in NSPR's poll flags. One thread at a time may use a set.
/// What a wait found: the key under which the descriptor is watched, and its PR_POLL_* out flags.
struct readiness {
    std::uint64_t key;
    PRInt16 flags;
};

class readiness_set {
public:
    /// Throws `quib::exception` when the system has no descriptors left.
    readiness_set();
    readiness_set(const readiness_set&) = delete;
    readiness_set& operator=(const readiness_set&) = delete;
    ~readiness_set();

    /// Watches the descriptor of an open `socket` for `flags` (PR_POLL_READ, PR_POLL_WRITE, PR_POLL_EXCEPT) under
    /// `key`. The system's number of the descriptor, by which the others name it, or -1 when the kernel refuses it.
    int add(PRFileDesc* socket, std::uint64_t key, PRInt16 flags);
    /// Changes what a watched descriptor is watched for.
    void change(int native, std::uint64_t key, PRInt16 flags);
    /// Ends the watch of a descriptor that is still open; -1 is ignored. A closed descriptor is no longer watched
    /// anyway, and its number may already name another, which is why the caller ends a watch before the close.
    void remove(int native);
    /// Waits up to `timeoutMs`, a negative one being no limit, and replaces `ready` with what is ready: empty on a
    /// time-out, an interruption or a failure.
    void wait(int timeoutMs, std::vector<readiness>& ready);

private:
    int set_;
};

}  // namespace p2p
