#pragma once

#include "transport/runloop.h"

namespace st_protocol {

/// The client nonce of every digest answer.
inline constexpr auto client_nonce = "0";

/// REGISTER, its refresh by INFO and the keep-alive line.
class st_protocol_rsip_reg_utl final : public st_protocol_rsip_runloop_cb {
public:
    st_protocol_rsip_reg_utl(system& host, st_protocol_rsip_runloop& runloop);

    void create();
    void destroy();
    void reg(const login_info& login, const rmp::custom_params& custom);
    void auth_response(const rmp::custom_params& answer);
    void refresh();
    void keepalive();
    void unreg();

    void process_cb(const received_message& received) override;

private:
    quib::log_writer enter(const char* function) const;
    void log_user(const quib::log_writer& log) const;
    bool is_registering(const quib::log_writer& log) const;
    sip::message create_register_message() const;
    bool is_ours(const sip::message& response) const;
    void on_challenge(const received_message& response);
    /// Sends the current REGISTER once more, with the owner's answer and our digest for the challenge.
    void send_authorized(const char* function);
    void on_register_response(const received_message& response);

    system& host_;
    st_protocol_rsip_runloop& runloop_;
    std::optional<sip::message> register_request_;  // without an Authorization
    bool withdrawn_ = false;                        // its Call-ID is forgotten
    std::optional<sip::message> refresh_request_;
    std::optional<sip::challenge> challenge_;
    rmp::custom_params answer_;           // the owner's answer to the last challenge, for the un-REGISTER's
    bool withdrawal_challenged_ = false;  // the server has challenged our un-REGISTER once
};

}  // namespace st_protocol
