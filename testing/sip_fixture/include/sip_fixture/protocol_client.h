#pragma once

#include "fake_sip/sip_server.h"
#include "quib/settings.h"
#include "rmp/proxy_info.h"
#include "st_protocol/st_protocol.h"
#include "test_support/files.h"

namespace sip_fixture {

/// Publishes a settings root in a temporary file for as long as it lives.
class temp_settings {
public:
    /// `values` are the lines of the section "CallService".
    explicit temp_settings(const std::string& values = {}) { write(values); }
    ~temp_settings() { quib::settings::release_root(root_); }

    void write(const std::string& values) { test_support::write_file(file_, "[CallService]\n" + values + '\n'); }
    std::string text() const { return test_support::read_file(file_); }

private:
    test_support::temp_folder folder_;
    std::string file_ = folder_ / "voice.ini";
    quib::settings::root_handle root_ = quib::settings::init_root(quib::settings_root::current_user, file_);
};

/// An owned copy of a callback's data. Each code fills the fields that it has.
struct report {
    int code = -1;
    std::uintptr_t handle = 0;
    st_protocol::session_params params;
    std::string text;
    int cause = 0;
    int status = 0;
    int seconds = 0;
    bool flag = false;
    std::uintptr_t context = 0;

    std::string header(std::string_view name) const;
    std::string part(std::string_view name) const;
};

/// Collects a service's reports.
struct report_box : test_support::mailbox<report> {
    /// Drops the reports before the next one with that code.
    report await(int code);
    /// The codes of the reports up to and including the next one with that code.
    std::vector<int> codes_until(int code);
};

/// A started protocol service whose reports a test can wait for.
class protocol_client {
public:
    struct options {
        proxy_info proxy;
        std::string servers = "127.0.0.1";
        std::int32_t session_expires = 3600;
        std::int32_t min_se = 90;
        bool takes_calls = true;
    };

    explicit protocol_client(std::string name);
    protocol_client(std::string name, const options& settings);
    ~protocol_client();

    operator st_protocol_handle() const { return handle_; }

    void send_register(const test_support::endpoint& server);
    /// Registers, answers the challenge and waits for the acceptance.
    report log_in(const test_support::endpoint& server);

    const std::string user;
    const callstat_handle statistics = callstat_create();
    report_box reports;

private:
    st_protocol_handle handle_;
};

/// The answer to a challenge that the fake servers accept.
rmp::custom_params good_cookie();

/// Parameters for a call to `callee` with one PCMU medium.
st_protocol::session_params audio_call(const std::string& callee = {});

/// A minimal SDP, and an INVITE that carries it from the user "peer", whom only the test itself plays.
extern const std::string peer_sdp;
fake::sip_message peer_invite(const std::string& callee, const std::string& call_id = "from-peer");

/// The peer's next request in the dialog of one of the client's messages.
fake::sip_message peer_request(const std::string& method, const fake::sip_message& in_dialog, int cseq);

/// Makes the server leave every message to or from "peer" to the test.
void play_peer(fake::sip_server& server);

}  // namespace sip_fixture
