/*
 * Sets up the servers that a phone needs and runs softphone processes against them. A
 * voice_service starts its SIP, STUN and, if wanted, relay servers, then writes their addresses
 * and ports to a settings file; stop and start take one media server away and bring it back with
 * the same options. A softphone gets that file on its command line and is steered through its
 * input and printed output, where expect moves a reading position forward.
 */
#include "call_fixture/voice_service.h"

#include <filesystem>
#include <sstream>

namespace call_fixture {

using test_support::built_file;

namespace {

// The library reads this setting only once in a process. The relay's address is private, so nothing can clash.
constexpr std::uint16_t relay_port = 4430;

/// The phone's own folder, made empty.
std::string made_folder(const std::string& path) {
    std::filesystem::create_directory(path);
    return path;
}

test_support::command_line softphone_command(const voice_service& service, const std::string& user, int tone,
                                             const softphone& phone, softphone::picture records, bool polling) {
    test_support::command_line command{"env", "-C", phone.folder(), "DEVAR_MICROPHONE=tone:" + std::to_string(tone),
                                       "DEVAR_SPEAKER=" + phone.heard()};
    if (records == softphone::picture::file) command.push_back("SOFTPHONE_PICTURE=" + phone.seen());
    command.insert(command.end(), {built_file("bin/softphone"), user, "good", service.settings_file(),
                                   built_file("share/vokla/sounds")});
    if (polling) command.push_back("--poll");
    return command;
}

}  // namespace

// Both sip_ and stun_options_ are built from address_, and stun_ from stun_options_, so the
// members must be declared in that order.
voice_service::voice_service(const options& chosen)
    : address_(chosen.addresses ? chosen.addresses->first : test_support::private_loopback_address()),
      sip_(chosen.rules, chosen.routes, chosen.addresses ? address_ : "127.0.0.1"),
      stun_options_{address_, chosen.addresses ? chosen.addresses->second : test_support::private_loopback_address(),
                    chosen.nat},
      stun_(std::in_place, stun_options_) {
    // The options are kept only if there is to be a relay. For an unreachable one relay_options_
    // stays empty, which also makes a later start of the relay do nothing, while the settings file
    // still names its port.
    if (chosen.relay != relay_kind::unreachable) {
        relay_options_ = fake::relay_server::options{
            .address = address_, .port = relay_port, .block_udp = chosen.relay == relay_kind::tcp_only};
        relay_.emplace(*relay_options_);
    }

    std::ostringstream text;
    text << "[CallService]\n"
         << "CsUserSipDomain = " << sip_.where().address << "\nCsUserSipDomainProxy = " << sip_.where().address << '\n'
         << "CsServerPortStr = " << chosen.sip_port.value_or(sip_.where().port) << '\n'
         << "CsTurnPortStr = " << relay_port << '\n'
         << "Logs_Path = " << file("voice.log")
         << '\n'
         // A pinhole that is known need not be measured, and a steady tone is noise to the voice processing.
         << "LoginPinholeDuration = 600\nRtpEchoCancellation = 0\nRtpNoiseSuppression = 0\nRtpEnableVAD = 0\n";
    for (const char* server : {"CsStunServer", "CsTurnServer", "CsBwServer"})
        text << server << " = " << address_ << '\n';
    // The caller's own settings come last, after all the lines written above, and still within the
    // [CallService] section unless they open another.
    test_support::write_file(settings_file(), text.str() + chosen.settings + '\n');
}

void voice_service::stop(media_server which) {
    if (which == media_server::stun) {
        stun_.reset();
    } else {
        relay_.reset();
    }
}

void voice_service::start(media_server which) {
    if (which == media_server::stun) {
        stun_.emplace(stun_options_);
    } else if (relay_options_) {
        relay_.emplace(*relay_options_);
    }
}

std::string voice_service::plain_account(const std::string& user) const {
    const std::string server = sip_.where().text() + ";transport=tcp";
    return "<sip:" + user + '@' + server + ">;outbound=\"sip:" + server + "\";regint=600";
}

bool voice_service::await_sip_log(const std::string& text) const {
    return test_support::eventually([&] { return sip_.output().find(text) != std::string::npos; });
}

// The command is built from *this, so heard_, seen_ and folder_ must be declared before process_.
// The constructor returns only once the phone has printed that it is logged in.
softphone::softphone(const voice_service& service, const std::string& user, int tone, bool polling, speaker plays_to,
                     picture records)
    : heard_(plays_to == speaker::null ? "null" : service.file(user + ".wav")),
      seen_(service.file(user + ".y4m")),
      folder_(made_folder(service.file(user + ".folder"))),
      process_(softphone_command(service, user, tone, *this, records, polling)) {
    expect("logged in");
}

void softphone::expect(const std::string& text) {
    std::size_t at = 0;
    // The search begins where the last match ended, so texts must be expected in the order they
    // are printed, and one printed line cannot satisfy two calls. A failure leaves read_ where it
    // was.
    if (!test_support::eventually([&] { return (at = output().find(text, read_)) != std::string::npos; }))
        throw std::runtime_error("the softphone never printed \"" + text + "\":\n" + output());
    read_ = at + text.size();
}

void softphone::answer() {
    // The phone must have reported the incoming call before it is told to answer, and the last
    // line waits until the answer has taken effect.
    expect("state 3:");
    tell("answer");
    expect("state 6:");
}

bool softphone::quit() {
    tell("quit");
    return process_.wait() == 0;
}

// Looks through the whole output, whatever expect has consumed. Lines that start with "state 3:"
// and "state 6:" give "3 6"; other lines are skipped.
std::string softphone::states() const {
    std::istringstream lines(output());
    std::string numbers;
    for (std::string line; std::getline(lines, line);)
        if (int state = 0; std::sscanf(line.c_str(), "state %d:", &state) == 1)
            numbers += (numbers.empty() ? "" : " ") + std::to_string(state);
    return numbers;
}

}  // namespace call_fixture
