#pragma once

#include <deque>
#include <functional>
#include <map>

#include "quib/sys/clock.h"
#include "sip/message.h"

namespace sip {

/// The transaction layer of one TCP connection. It has no socket, thread or timer: one thread feeds it and asks
/// it when it next needs `process`. TCP loses nothing, so nothing is ever retransmitted.
///
/// A transaction is known by its Call-ID, CSeq and branch together, because this service's clients reuse branches.
class stack {
public:
    using clock = quib::sys::clock;
    using transmit_fn = std::function<void(const message&)>;
    using trace_fn = std::function<void(const std::string&)>;

    /// A transaction lasts for 64 times `t1` at most.
    stack(std::chrono::milliseconds t1, transmit_fn transmit, trace_fn trace);

    /// A CANCEL is held until its INVITE has a provisional answer, and dropped when that has a final one.
    void send(const message& sent);

    /// Acknowledges a failed INVITE. Absorbs repeated requests, the ACK of our own refusals and stray answers;
    /// every 2xx to an INVITE and its ACK are passed up.
    void receive(message received);

    /// Ends the transactions whose time is up. A request of ours then gets a 408.
    void process();
    /// Nothing while no transaction is open.
    std::optional<clock::duration> time_until_process() const;

    /// The oldest message that has been passed up.
    std::optional<message> take();

private:
    struct key {
        std::string call_id;
        std::uint32_t cseq;
        std::string method_name;
        std::string branch;

        auto operator<=>(const key&) const = default;
    };

    struct client_transaction {
        message request;
        clock::time_point deadline;
        bool proceeding = false;
        std::optional<message> held_cancel;
    };

    struct server_transaction {
        clock::time_point deadline;
        int status = 0;
    };

    static key key_of(const message& part);
    static key invite_key_of(const message& part);

    void start_request(const message& request);
    void send_cancel(const message& cancel);
    void send_response(const message& response);
    void receive_response(message response);
    void receive_ack(message ack);
    void receive_request(message request);
    void time_out(const message& request);
    void trace(const char* what, const key& transaction) const;

    clock::duration lifetime_;
    transmit_fn transmit_;
    trace_fn trace_;
    std::map<key, client_transaction> clients_;
    std::map<key, server_transaction> servers_;
    std::deque<message> passed_up_;
};

}  // namespace sip
