// The example messaging client, run as its user runs it, against a server that misbehaves.

#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fake_messaging/MessagingServer.h"
#include "fake_messaging/Packet.h"
#include "misbehaving_peer/MisbehavingPeer.h"
#include "test_support/process.h"
#include "test_support/waiting.h"

namespace {

/// The fields of the process's stat line after its name, which may hold blanks: its state first.
std::istringstream statusFields(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    return std::istringstream(text.substr(text.rfind(')') + 2));
}

/// Whether the process has ended and waits to be waited for, when its processor time is still there to read.
bool ended(pid_t process) {
    char state = 0;
    statusFields(process) >> state;
    return state == 'Z';
}

/// The seconds of processor time that the process has used so far.
double processorSeconds(pid_t process) {
    // User and system time are the 12th and 13th of the fields.
    std::istringstream fields = statusFields(process);
    std::string field;
    for (int skipped = 0; skipped < 11; ++skipped) fields >> field;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// The address sanitizer holds freed blocks back for a while, which would look like growth; others ignore this.
std::string withoutQuarantine() {
    const char* const given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given ? std::string(given) + ':' : "") + "quarantine_size_mb=0";
}

long residentKiB(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

// A server that sends without end must not hold the client's pump: the user's quit is served at once, and what the
// client reads waits in the socket rather than in its memory.
TEST(ExampleClient, QuitsWithinASecondWhileTheServerFloodsIt) {
    fake::MessagingServer server;
    fake::MisbehavingPeer peer{{.server = server.where()}};
    test_support::child_process client({"env", withoutQuarantine(), test_support::built_file("bin/messaging_client"),
                                        "alice", peer.where().address, std::to_string(peer.where().port)});
    ASSERT_TRUE(client.await_output("online as alice\n")) << client.output();

    // Pings of the session, which the client takes in without a word.
    fake::Packet ping = fake::parsePacket("18/1");
    ping.sessionId = server.sessionIdOf("alice");
    peer.flood(fake::encode(ping));
    // The first second of the client's own processor time warms it up: its buffers, and in a sanitizer's build the
    // sanitizer's own records, take their size then (the thread sanitizer's grew by 4 MiB in it). What grows after that
    // is what the client keeps of the flood.
    const double idle = processorSeconds(client.id());
    ASSERT_TRUE(test_support::eventually([&] { return processorSeconds(client.id()) > idle + 1.0; }))
        << "the client is busy with the flood";
    const long before = residentKiB(client.id());
    const double busy = processorSeconds(client.id());
    ASSERT_TRUE(test_support::eventually([&] { return processorSeconds(client.id()) > busy + 1.0; }));
    const long after = residentKiB(client.id());
    EXPECT_LT(after - before, 2048) << "resident KiB went from " << before << " to " << after;

    // Within a second of the client's own processor time, which a busy machine does not stretch as it does the
    // clock's: a flood that held the pump would keep the client busy without end. The thread sanitizer's build takes
    // about half of it, the others a fiftieth.
    const double asked = processorSeconds(client.id());
    client.write_input("quit\n");
    ASSERT_TRUE(test_support::eventually([&] { return ended(client.id()); })) << client.output();
    EXPECT_LT(processorSeconds(client.id()) - asked, 1.0);
    EXPECT_EQ(client.wait(), 0) << client.output();
    EXPECT_THAT(server.violations(), testing::IsEmpty());
}

}  // namespace
