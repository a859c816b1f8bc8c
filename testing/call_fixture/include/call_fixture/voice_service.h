#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fake_media_servers/relay_server.h"
#include "fake_media_servers/stun_server.h"
#include "test_support/stock_servers.h"

namespace call_fixture {

/// What this process's own microphone says.
inline constexpr int own_tone = 400;

/// Rules that let users whose names begin with "plain" in like any SIP phone, and log "NAME is here" for each.
inline constexpr const char* plain_phone_rules = R"(
    if (method == "REGISTER" && $fU =~ "^plain") {
        xlog("L_ERR", "$fU is here\n");
        append_to_reply("Contact: $ct\r\n");
        route(admit);
    }
    if (method == "INVITE" && !is_present_hf("O-Need-Token")) record_route();
    if (is_present_hf("Route")) remove_hf("Route");)";

/// The servers that the calling library needs, a settings file that names them, and virtual devices for this process.
/// Make it while no other thread runs.
class voice_service {
public:
    enum class relay_kind { unreachable, working, tcp_only };
    /// The servers that a call's media may need besides its peer.
    enum class media_server { stun, relay };

    struct options {
        std::string rules{};     ///< for the SIP server
        std::string routes{};    ///< likewise
        std::string settings{};  ///< lines of the section "CallService"
        relay_kind relay = relay_kind::unreachable;
        fake::nat_kind nat = fake::nat_kind::none;
        std::optional<std::uint16_t> sip_port{};  ///< sends the clients there in place of the SIP server
        /// Where the servers listen in place of private loopback addresses: two of the network namespace in which the
        /// service is made, the second for the STUN server's answers from another address.
        std::optional<std::pair<std::string, std::string>> addresses{};
    };

    voice_service() : voice_service(options{}) {}
    explicit voice_service(const options& chosen);

    std::string file(const std::string& name) const { return folder_ / name; }
    std::string settings_file() const { return file("settings.ini"); }
    /// What this process's own speaker has played.
    std::string heard() const { return file("heard.wav"); }
    /// That of every server but the SIP server.
    const std::string& address() const { return address_; }

    const test_support::kamailio& sip() const { return sip_; }
    test_support::kamailio& sip() { return sip_; }
    /// The account line of a stock phone that uses the SIP server.
    std::string plain_account(const std::string& user) const;
    /// Waits until the SIP server's rules have logged the text.
    [[nodiscard]] bool await_sip_log(const std::string& text) const;
    const fake::stun_server& stun() const { return *stun_; }
    /// Only where the relay is not unreachable, and while it runs.
    const fake::relay_server& relay() const { return *relay_; }
    /// Kills the server as a crash would: its sockets close at once, and its clients' connections with them.
    void stop(media_server which);
    /// Starts it again at its old address and ports, as new.
    void start(media_server which);

private:
    test_support::temp_folder folder_;
    test_support::scoped_variable microphone_{"DEVAR_MICROPHONE", "tone:" + std::to_string(own_tone)};
    test_support::scoped_variable speaker_{"DEVAR_SPEAKER", heard()};
    test_support::scoped_variable camera_{"DEVAR_CAMERA", "pattern"};
    std::string address_;
    test_support::kamailio sip_;
    fake::stun_server::options stun_options_;
    std::optional<fake::stun_server> stun_;
    std::optional<fake::relay_server::options> relay_options_;
    std::optional<fake::relay_server> relay_;
};

/// The example softphone, in a process of its own and logged in, in an empty folder of its own. It must end cleanly
/// for `quit` to succeed.
class softphone {
public:
    /// Where its speaker plays: into the file that `heard` names, or nowhere, as a stock phone's unused player.
    enum class speaker { file, null };
    /// Whether it is told to record the peer's picture into the file that `seen` names.
    enum class picture { file, none };

    softphone(const voice_service& service, const std::string& user, int tone, bool polling = false,
              speaker plays_to = speaker::file, picture records = picture::file);

    void tell(const std::string& command) { process_.write_input(command + '\n'); }
    /// Waits for a text that comes after the last one waited for. Throws when it does not come.
    void expect(const std::string& text);
    /// Waits until the phone rings, and until the answered call is connected.
    void answer();
    [[nodiscard]] bool quit();

    pid_t id() const { return process_.id(); }
    std::string output() const { return process_.output(); }
    /// The numbers of the call states that it has printed, as in "3 5 6".
    std::string states() const;
    /// The file that its speaker writes, or "null".
    const std::string& heard() const { return heard_; }
    const std::string& seen() const { return seen_; }
    /// Where it runs.
    const std::string& folder() const { return folder_; }

private:
    std::string heard_;
    std::string seen_;
    std::string folder_;
    test_support::child_process process_;
    std::size_t read_ = 0;
};

}  // namespace call_fixture
