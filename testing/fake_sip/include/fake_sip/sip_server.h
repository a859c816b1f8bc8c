#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <thread>

#include "fake_sip/sip_message.h"
#include "test_support/threads.h"

namespace fake {

/// The voice service's SIP server, on threads of its own. Any thread may call its operations.
///
/// It challenges a REGISTER and accepts any user whose digest has the empty password and whose O cookie is "good".
/// An un-REGISTER without credentials it accepts, unless told to challenge those too; one with them it checks.
/// It answers INFO, SUBSCRIBE (with one NOTIFY) and the relay allocation itself, and passes everything else on to
/// the connection on which the addressed user has registered.
class sip_server {
public:
    static constexpr auto good_cookie = "good";
    static constexpr auto account_document = "<b/>";

    /// Sees each message first, on its connection's thread, and may change it. It returns true to take it over.
    using script = std::function<bool(sip_message& message)>;

    explicit sip_server(const test_support::endpoint& where = {});
    ~sip_server();

    test_support::endpoint where() const { return listener_.local(); }

    void intercept(script first);
    /// From now on every message is put into `received` after the script has seen it, and before it is acted on.
    void record();
    /// From now on an un-REGISTER without credentials is challenged like any REGISTER.
    void challenge_withdrawals();
    /// Waits for the next recorded message of that `kind`, dropping those before it.
    sip_message await(const std::string& kind);

    /// Sends a request to its "To" user, and a response to its "From" user.
    void send(const sip_message& message);
    void send_bytes(const std::string& user, std::string_view bytes);
    void drop_connections();

    test_support::mailbox<sip_message> received;

private:
    using connection = std::shared_ptr<test_support::tcp_stream>;

    void serve(const connection& client);
    void handle(const connection& client, sip_message message);
    void handle_register(const sip_message& request, bool challenging_withdrawals);
    bool is_known(const std::string& user);

    test_support::tcp_listener listener_;
    std::mutex mutex_;
    std::mutex writing_;
    script script_;
    bool recording_ = false;
    bool challenging_withdrawals_ = false;
    std::list<std::weak_ptr<test_support::tcp_stream>> connections_;
    std::map<std::string, std::weak_ptr<test_support::tcp_stream>> users_;
    test_support::connection_threads servers_;
    std::jthread acceptor_;
};

}  // namespace fake
