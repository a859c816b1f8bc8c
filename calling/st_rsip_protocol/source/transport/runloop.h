#pragma once

#include "body_helpers.h"
#include "quib/sys/timer.h"
#include "sip/stack.h"
#include "system.h"
#include "transport/traffic_counters.h"

namespace st_protocol {

/// A utility that takes the received messages of some methods.
class st_protocol_rsip_runloop_cb {
public:
    virtual ~st_protocol_rsip_runloop_cb() = default;
    virtual void process_cb(const received_message& received) = 0;
    /// The connection that carried the utility's requests is gone, and their answers with it.
    virtual void link_lost() {}
};

/// Joins the connection, the SIP stack and the utilities. Everything runs on the service's thread.
class st_protocol_rsip_runloop {
public:
    explicit st_protocol_rsip_runloop(system& host);
    ~st_protocol_rsip_runloop();

    void set_reg_utl(st_protocol_rsip_runloop_cb& utility) { reg_utl_ = &utility; }
    void set_sub_utl(st_protocol_rsip_runloop_cb& utility) { sub_utl_ = &utility; }
    void set_sess_utl(st_protocol_rsip_runloop_cb& utility) { sess_utl_ = &utility; }

    /// Opens a new connection with a new stack. Nothing of an earlier one is heard of again.
    void start(const login_info& login);
    void stop();

    /// One pass of the stack. What it passes up reaches the utilities as events of their own.
    void process();
    /// Without a connection, a request is answered with 603.
    void send(sip::message sent);
    /// Drops a message that cannot be written, as `send` does: a request is answered with 603 then.
    void fail_unwritten(const sip::message& message, const sip::exception& error);
    /// Writes past the stack.
    void send_raw(std::string_view text);

    static std::string generate_uuid();

private:
    struct link;

    /// Gives a function for any thread, which queues `work` unless the connection has been replaced by then.
    template <class... Arguments>
    std::function<void(Arguments...)> on_own_thread(std::function<void(Arguments...)> work);

    void process_incoming_data(const std::string& bytes);
    void receive(const sip::framer::frame& frame);
    void process_incoming_msg(sip::message message);
    /// Without a utility, the request is of a method that none takes.
    void deliver(st_protocol_rsip_runloop_cb* utility, sip::message message);
    st_protocol_rsip_runloop_cb* utility_for(sip::method method) const;
    void set_proxy_header(sip::message& sent) const;
    void set_process_timer();
    void transmit(const sip::message& sent);
    void give_up(const char* function, const sip::exception& error);
    /// Tells the calls that what they sent on the current connection will not be answered.
    void lose_link();
    /// That, and then the registration that the connection is gone.
    void connection_failed();

    system& host_;
    st_protocol_rsip_runloop_cb* reg_utl_ = nullptr;
    st_protocol_rsip_runloop_cb* sub_utl_ = nullptr;
    st_protocol_rsip_runloop_cb* sess_utl_ = nullptr;
    traffic_counters traffic_;
    int passes_ = 0;
    unsigned generation_ = 0;
    std::unique_ptr<link> link_;
    std::optional<quib::sys::timer> process_timer_;
};

/// Gives the request a branch of its own and drops the "rport" that the builders ask for.
void set_new_branch(sip::message& request, std::string_view separator = {});

/// The login's own address at the server.
sip::name_addr address_of_record(const login_info& login);
/// The Contact value of the login.
std::string own_contact(const login_info& login);

}  // namespace st_protocol
