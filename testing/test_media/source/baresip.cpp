/*
 * Drives a baresip process through files and a TCP control connection. The constructor writes the
 * tone, the accounts and the configuration into a temporary folder, starts the program on it and
 * connects; `command` and `await_event` then use that one connection.
 */
#include "test_media/baresip.h"

#include <ctime>
#include <stdexcept>

#include "test_media/sound.h"

namespace test_media {

using namespace test_support;

// `sip_port_` takes the private address unless one is given, while the control port stays on the
// private address in both cases. `account` is extended with further parameters, so it must be a
// line that can take them at its end.
baresip::baresip(const std::string& account, voice says, const std::string& address)
    : media_address_(address.empty() ? "127.0.0.1" : address), sip_port_({address.empty() ? address_ : address}) {
    constexpr int rate = 8000;
    write_sound(folder_ / "tone.wav", sine(tone_hz, std::chrono::minutes(1), rate), rate);
    write_file(folder_ / "accounts", account + ";answermode=auto;audio_codecs=PCMU\n");
    std::string config = "net_interface " + media_address_ +
                         "\n"
                         "dns_server 127.0.0.1:53\n"
                         "module_path /usr/lib/baresip/modules\n"
                         "module g711.so\n"
                         "module aufile.so\n"
                         "module aubridge.so\n"
                         "module_tmp account.so\n"
                         "module_app menu.so\n"
                         "module_app ctrl_tcp.so\n"
                         "audio_player aubridge,out\n"
                         "audio_alert aubridge,alert\n";
    // For an echo, the source reads from the same bridge device, `out`, that the player writes to,
    // so received sound goes back.
    config +=
        says == voice::echo ? "audio_source aubridge,out\n" : "audio_source aufile," + folder_ / "tone.wav" + '\n';
    config += "audio_path " + folder_.path() + '\n';
    config += "sip_listen " + sip_port_.local().text() + '\n';
    config += "ctrl_tcp_listen " + control_port_.local().text() + '\n';
    write_file(folder_ / "config", config);

    process_.emplace(command_line{"baresip", "-4", "-f", folder_.path()});
    // The connection that proves the program ready is kept in `control_` for the commands.
    if (!eventually([&] { return bool(control_ = tcp_stream::connect(control_port_.local())); })) {
        throw std::runtime_error("baresip did not start: " + output());
    }
}

void baresip::command(const std::string& name, const std::string& parameter) const {
    // The message is a netstring: length, colon, JSON, comma. "hangup" without a parameter gives
    // 32:{"command":"hangup","params":""}, with the comma included. Nothing is escaped, so neither
    // argument may contain quotes or backslashes.
    const std::string json = R"({"command":")" + name + R"(","params":")" + parameter + "\"}";
    control_.write(std::to_string(json.size()) + ':' + json + ',');
}

bool baresip::await_event(const std::string& type) const {
    // The closing quote keeps a type from matching a longer one that begins with it.
    const std::string wanted = R"("type":")" + type + '"';
    return control_.read_until(wanted).ends_with(wanted);
}

double cpu_seconds(pid_t process) {
    clockid_t clock{};
    timespec used{};
    // The first call returns an error number and the second -1, so both are compared with zero.
    if (clock_getcpuclockid(process, &clock) != 0 || clock_gettime(clock, &used) != 0)
        throw std::runtime_error("no such process");
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

}  // namespace test_media
