// A messaging client for the terminal. Try it against `loopback_service`, where alice and bob are buddies.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "FileTransfers.h"
#include "InstantMessages.h"
#include "Reporter.h"
#include "jxf/Events/JXFApplication.h"
#include "vktp/VKTPLite.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"

namespace {

constexpr const char* usage = R"(usage: messaging_client USER HOST PORT [LISTENING_PORT PEER_PORT]
HOST and PORT are the messaging server's. With the last two it makes direct
connections, which files need: it listens on LISTENING_PORT and connects to a
peer's PEER_PORT, so two clients on one machine cross them.
It reads these commands, one a line; all but quit once it is online:
  say USER TEXT
  status TEXT
  send USER FILE
  receive USER FILE
  quit
While a file moves, both sides show each quarter of it that they have passed:
the receiver counts what it has written, the sender what it had handed over
before the last block, so the sender's last figure is below 100%, and
"transferred" follows once the whole file has arrived.
JXF_LOCAL_ADDRESS is the address that it offers peers for direct connections,
by default the machine's first; with two clients on one machine, set it to
127.0.0.1.)";

constexpr std::uint16_t vendorId = 0;
/// How often it says that it still waits for the server.
constexpr std::chrono::seconds waitingWordInterval{5};
constexpr std::uint16_t protocolVersion = 16;

using Arguments = std::vector<const char*>;

VKTPConfigurationDatabase::Port portOf(const char* digits) { return static_cast<std::int16_t>(std::atoi(digits)); }

int millisecondsUntil(std::chrono::steady_clock::time_point moment) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::string restOf(std::istream& line) {
    std::string rest;
    std::getline(line >> std::ws, rest);
    return rest;
}

class Messenger {
public:
    explicit Messenger(const Arguments& arguments)
        : user_(VKTPIdentity::make(arguments[0])),
          reporter_(jxfMake<Reporter>(service_, std::string(arguments[1]) + ":" + arguments[2])) {
        configuration_->setConnectionServer(JXFString::make(arguments[1]));
        configuration_->setConnectionServerPort(portOf(arguments[2]));
        configuration_->setFileSharingPorts({0});  // any free one
        files_ = jxfMake<FileTransfers>(service_, user_);
        service_->addObserver(reporter_);
        presence_->addObserver(reporter_);
        service_->registerModule(presence_);
        service_->registerModule(messages_);
        service_->registerModule(jxfMake<VKTPBuddyManagementModule>());
        if (arguments.size() > 3) allowDirectConnections(portOf(arguments[3]), portOf(arguments[4]));
    }

    /// Returns when the session has ended; false when it has ended badly.
    bool run() {
        report("connecting to ", reporter_->server());
        JXFError error;
        service_->logon(user_, 0, error);
        if (error.failed()) reporter_->onLogonFailure(error);

        auto nextWord = std::chrono::steady_clock::now() + waitingWordInterval;
        while (service_->connectionState() != VKS_Offline) {
            // Read at all times, so that "quit" ends a logon that takes long.
            pollfd watched[] = {{jxfMessageFd(), POLLIN, 0}, {inputOpen_ ? STDIN_FILENO : -1, POLLIN, 0}};
            poll(watched, std::size(watched), *reporter_->waiting() ? millisecondsUntil(nextWord) : -1);
            if (watched[1].revents != 0) readCommands();
            jxfPumpMessages(0);
            if (*reporter_->waiting() && std::chrono::steady_clock::now() >= nextWord) {
                nextWord += waitingWordInterval;
                report(reporter_->waiting(), reporter_->server());
            }
        }
        return !reporter_->failed();
    }

private:
    void allowDirectConnections(VKTPConfigurationDatabase::Port listening, VKTPConfigurationDatabase::Port peers) {
        configuration_->setP2PListeningPort(listening);
        configuration_->setP2PConnectionPort(peers);
        const auto direct = jxfMake<VKTPP2PModule>();
        direct->addObserver(reporter_);
        service_->registerModule(direct);
    }

    void readCommands() {
        char block[4096];
        const ssize_t count = read(STDIN_FILENO, block, sizeof block);
        if (count <= 0) {
            inputOpen_ = false;
            return service_->logoff(0);
        }
        input_.append(block, static_cast<std::size_t>(count));
        for (std::size_t end; (end = input_.find('\n')) != input_.npos; input_.erase(0, end + 1))
            obey(std::istringstream(input_.substr(0, end)));
    }

    void obey(std::istringstream line) {
        std::string command, name;
        line >> command;
        if (command == "quit")
            service_->logoff(0);
        else if (!service_->isConnected())
            report("Not online yet: only quit works.");
        else if (command == "say" && line >> name)
            messages_->send(user_, VKTPIdentity::make(name.c_str()), restOf(line));
        else if (command == "send" && line >> name)
            files_->offer(VKTPIdentity::make(name.c_str()), restOf(line));
        else if (command == "receive" && line >> name)
            files_->accept(VKTPIdentity::make(name.c_str()), restOf(line));
        else if (command == "status")
            presence_->setCustomStatus(0, 0, JXFString::make(restOf(line)), false, nullptr);
        else
            report(usage);
    }

    const VKTPIdentityPtr user_;
    const JXFSharedPtr<VKTPConfigurationDatabaseUniversal> configuration_ =
        jxfMake<VKTPConfigurationDatabaseUniversal>();
    const JXFSharedPtr<VKTPService> service_ = jxfMake<VKTPService>(configuration_);
    const JXFSharedPtr<Reporter> reporter_;
    const JXFSharedPtr<VKTPPresenceModule> presence_ = jxfMake<VKTPPresenceModule>();
    const JXFSharedPtr<InstantMessages> messages_ = jxfMake<InstantMessages>(
        [](const JXFStringPtr& sender, const JXFStringPtr& text) { report(sender->view(), " says: ", text->view()); });
    JXFSharedPtr<FileTransfers> files_;
    std::string input_;
    bool inputOpen_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && std::string_view(arguments[0]) == "--help") {
        std::cout << usage << '\n';
        return 0;
    }
    if (arguments.size() != 3 && arguments.size() != 5) {
        std::cerr << usage << '\n';
        return 2;
    }
    VKTPInitialize(vendorId, protocolVersion);
    // The library's events reach this thread through jxfMessageFd and jxfPumpMessages.
    JXFApplication::proxyRun();
    const bool endedWell = Messenger(arguments).run();
    VKTPCleanup();
    return endedWell ? 0 : 1;
}
