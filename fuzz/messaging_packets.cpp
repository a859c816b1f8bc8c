// The bytes of the server and of peers, through the framing, reliable messaging, the service and the modules.
//
// Each line of the input is one step of a session in which alice has just been challenged:
//
//     6/1 4=bob 14=hi    a packet from the server; we write its header, so that mutations get past the framing
//     !bytes             the server's bytes as they stand
//     @6/0 1=bob         either of these from the newest direct connection
//     >bob               alice sends an instant message
//     +5                 so many seconds pass
//     .                  the newest connection hangs up

#include "fake_messaging/Packet.h"
#include "fuzz.h"
#include "messaging_library.h"
#include "support/VKTPText.h"
#include "vktp/modules/VKTPBuddyManagementModule.h"
#include "vktp/modules/VKTPIgnoreFilteringModule.h"
#include "vktp/modules/VKTPOrsoloWidgetModule.h"
#include "vktp/modules/VKTPP2PModule.h"
#include "vktp/modules/VKTPPluginModule.h"
#include "vktp/modules/VKTPPresenceModule.h"
#include "vktp/modules/VKTPProfilesModule.h"
#include "vktp/modules/VKTPStealthModule.h"

namespace {

constexpr std::uint32_t session_id = 1;
/// Beyond the longest time-out but for the heartbeats.
constexpr std::uint64_t longest_pause = 1000;

/// Modules skip some messages while nobody observes them.
template <class Module>
struct observed : Module {
    bool isObserved() const override { return true; }
};

std::string bytes_of(std::string_view line) {
    if (line.starts_with('!')) return std::string(line.substr(1));
    std::string_view numbers = take_until(line, ' ');
    const auto command = static_cast<std::uint16_t>(readInteger(take_until(numbers, '/')));
    fake::Packet packet(command, readInteger(numbers));
    packet.sessionId = session_id;

    std::string body;
    while (!line.empty()) {
        std::string_view field = take_until(line, ' ');
        body.append(take_until(field, '=')).append(VKTPMessage::s_separator);
        body.append(field).append(VKTPMessage::s_separator);
    }
    return fake::frame(packet, body);
}

class session {
public:
    session() {
        const auto configuration = jxfMake<VKTPConfigurationDatabaseUniversal>();
        configuration->setHardCodedDefaults();
        service_ = jxfMake<VKTPService>(configuration);
        add_observed<VKTPBuddyManagementModule, VKTPOrsoloWidgetModule, VKTPP2PModule, VKTPPluginModule,
                     VKTPPresenceModule, VKTPProfilesModule, VKTPStealthModule>();
        service_->registerModule(jxfMake<VKTPIgnoreFilteringModule>());

        JXFError error;
        service_->logon(VKTPIdentity::make("alice"), 0, error);
        jxf_fixture::pump();
        step("76/1");
        step("87/1 1=alice 13=1 94=challenge");
        service_->continueLogon(nullptr, nullptr, JXFString::make("crumb"));
    }

    ~session() {
        service_->cleanUpAndClose();
        service_.reset();
        jxf_fixture::pump();
    }

    void step(std::string_view line) {
        const auto connections = network_.connected();
        if (line.empty() || connections.empty()) return;
        const std::string_view rest = line.substr(1);
        switch (line.front()) {
            case '>': send_to(rest); break;
            case '+': jxf_fixture::advance(std::chrono::seconds(readDecimal(rest) % longest_pause)); break;
            case '.': connections.back()->hangUp(); break;
            case '@': connections.back()->feed(bytes_of(rest)); break;
            default: connections.front()->feed(bytes_of(line));
        }
        jxf_fixture::pump();
    }

private:
    template <class... Modules>
    void add_observed() {
        (service_->registerModule(jxfMake<observed<Modules>>()), ...);
    }

    void send_to(std::string_view name) {
        const auto message = VKTPMessage::make(OES_USER_HAS_MSG);
        message->appendField(VKTP_FLD_CURRENT_ID, "alice");
        message->appendField(VKTP_FLD_TARGET_USER, name);
        service_->sendMessage(message, service_->username(), VKTPIdentity::make(JXFString::make(name)));
    }

    jxf_fixture::ScriptedNetwork network_;
    JXFSharedPtr<VKTPService> service_;
};

}  // namespace

void fuzz(std::string_view steps) {
    prepare_library_for(steps);
    session alice;
    while (!steps.empty()) alice.step(take_until(steps, '\n'));
}
