#include "test_support/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <stdexcept>

#include "test_support/files.h"
#include "test_support/mount_namespace.h"

namespace test_support {
namespace {

void must_run(const command_line& command) {
    const process_result result = run_program(command);
    if (result.status == 0) return;
    std::string words;
    for (const std::string& word : command) words += (words.empty() ? "" : " ") + word;
    throw std::runtime_error(words + " failed: " + result.output);
}

/// When this process started, in clock ticks since boot, as /proc/PID/stat says.
std::string start_time() {
    const std::string status = read_file("/proc/self/stat");
    // The name in parentheses, the second field, may hold blanks; the state, the third, follows it.
    std::istringstream fields(status.substr(status.rfind(')') + 1));
    constexpr int start_time_field = 22;
    std::string field;
    for (int index = 3; index <= start_time_field; ++index) fields >> field;
    return field;
}

/// sdk-test-PID-START-N. After an interruption, ./run deletes the namespaces whose owner is no longer running: the
/// start time tells it from a later process that was given the same id.
std::string new_name() {
    static std::atomic<int> count;
    return "sdk-test-" + std::to_string(getpid()) + '-' + start_time() + '-' + std::to_string(++count);
}

}  // namespace

std::string network_namespace::unavailable() {
    try {
        const network_namespace probe;
        return {};
    } catch (const std::runtime_error& failure) {
        if (geteuid() != 0)
            return "only root may make network namespaces, and the tests run as another user: run them as root";
        const std::string why = in_chroot_without_mount_point("`ip netns`");
        return why.empty() ? std::string("no network namespace can be made here: ") + failure.what() : why;
    }
}

network_namespace::network_namespace() : name_(new_name()) {
    must_run({"ip", "netns", "add", name_});
    try {
        // `ip -n` fails where it cannot make a mount namespace, as in a chroot whose root is no mount point.
        must_run({"ip", "-n", name_, "link", "set", "lo", "up"});
    } catch (const std::runtime_error&) {
        // The destructor of an object that was never made does not run, so this one would stay behind.
        run_program({"ip", "netns", "delete", name_});
        throw;
    }
}

network_namespace::~network_namespace() { run_program({"ip", "netns", "delete", name_}); }

command_line network_namespace::inside(const command_line& command) const {
    command_line whole{"ip", "netns", "exec", name_};
    whole.insert(whole.end(), command.begin(), command.end());
    return whole;
}

void network_namespace::shell(const std::string& script) const { must_run(inside({"sh", "-ec", script})); }

network_namespace::visit::visit(const network_namespace& target)
    : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    const int there = open(("/run/netns/" + target.name()).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = setns(there, CLONE_NEWNET) == 0;
    close(there);
    if (entered) return;
    close(home_);
    throw std::runtime_error("cannot enter " + target.name());
}

network_namespace::visit::~visit() {
    setns(home_, CLONE_NEWNET);
    close(home_);
}

void make_internet(const network_namespace& place, const std::vector<std::string>& addresses) {
    std::string script = "echo 1 > /proc/sys/net/ipv4/ip_forward";
    for (const std::string& address : addresses) script += "; ip addr add " + address + "/32 dev lo";
    place.shell(script);
}

home_network::home_network(const network_namespace& internet, const std::string& number, const std::string& translation,
                           strangers unasked)
    : address("10.9." + number + ".2"), public_address("203.0." + number + ".2") {
    router.shell("n=" + number + " lan=" + inside.name() + " wan=" + internet.name() + R"(
        ip link add lan type veth peer name eth0 netns $lan
        ip link add wan type veth peer name home$n netns $wan
        ip addr add 10.9.$n.1/24 dev lan; ip link set lan up
        ip addr add 203.0.$n.2/24 dev wan; ip link set wan up
        ip route add default via 203.0.$n.1
        echo 1 > /proc/sys/net/ipv4/ip_forward)");
    internet.shell("ip addr add 203.0." + number + ".1/24 dev home" + number + "; ip link set home" + number + " up");
    if (translation.empty()) {
        internet.shell("ip route add 10.9." + number + ".0/24 via " + public_address);
    } else {
        router.shell("nft \"add table ip nat; add chain ip nat out { type nat hook postrouting priority 100; }\"; "
                     "nft \"add rule ip nat out oifname wan " +
                     translation + "\"");
    }
    // Unless they are dropped, early packets from a peer occupy the very mapping that they are meant for, as they do
    // on a plain masquerade, which answers them as the router's own.
    if (!translation.empty() && unasked == strangers::dropped) {
        router.shell(R"(nft "add table ip filter; add chain ip filter in { type filter hook input priority 0; }"
                        nft "add rule ip filter in iifname wan drop")");
    }
    inside.shell("ip addr add " + address + "/24 dev eth0; ip link set eth0 up; ip route add default via 10.9." +
                 number + ".1");
}

}  // namespace test_support
