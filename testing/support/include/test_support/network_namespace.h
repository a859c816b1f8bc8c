#pragma once

#include <string>
#include <vector>

#include "test_support/process.h"

namespace test_support {

/// A private network stack with only its loopback interface up. Nothing links it to the machine's network.
class network_namespace {
public:
    /// Why this process cannot make and use namespaces, or nothing where it can. The test should skip with the reason.
    static std::string unavailable();

    network_namespace();
    network_namespace(const network_namespace&) = delete;
    network_namespace& operator=(const network_namespace&) = delete;
    ~network_namespace();

    const std::string& name() const { return name_; }
    /// `command` as it must be started to run inside.
    command_line inside(const command_line& command) const;
    /// Runs a shell script inside; throws when a command of it fails.
    void shell(const std::string& script) const;

    /// Moves the calling thread inside for a scope. Threads and sockets that it makes meanwhile stay there.
    class visit {
    public:
        explicit visit(const network_namespace& target);
        visit(const visit&) = delete;
        visit& operator=(const visit&) = delete;
        ~visit();

    private:
        int home_;
    };

private:
    std::string name_;
};

/// Has `place` play the Internet between home networks: it forwards, and holds `addresses` of its own.
void make_internet(const network_namespace& place, const std::vector<std::string>& addresses);

/// A home network of one machine behind a router of its own, which joins it to `internet` and translates its
/// addresses by `translation`, an nftables statement such as "masquerade". Home n has the address 10.9.n.2, and its
/// router 203.0.n.2 on the Internet's side. Without a translation the home's address is one of the Internet's.
struct home_network {
    /// What the router does with a packet from outside that no mapping of its own takes in.
    enum class strangers { dropped, answered };

    home_network(const network_namespace& internet, const std::string& number, const std::string& translation,
                 strangers unasked = strangers::dropped);

    const std::string address;
    const std::string public_address;
    const network_namespace inside;
    const network_namespace router;
};

}  // namespace test_support
