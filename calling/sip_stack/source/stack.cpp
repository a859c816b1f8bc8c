/*
 * Tracks SIP transactions between a transport below and an application above, with no timer or
 * thread of its own. send() writes through the transmit callback and records requests in clients_
 * and the state of answers in servers_. receive() matches arrivals against those maps by key and
 * queues what the application should see in passed_up_, which take() empties oldest first. The
 * caller drives time: it waits no longer than time_until_process() says, then calls process(),
 * which turns expired client requests into 408 answers.
 */
#include "sip/stack.h"

#include <algorithm>
#include <utility>

#include "quib/text.h"
#include "sip/builders.h"

namespace sip {
namespace {

// SIP gives a transaction 64 times T1 to complete: a T1 of 500 ms makes 32 s.
constexpr int lifetime_in_t1 = 64;

// Beyond this the oldest is forgotten, which costs no more than taking a repeat of it for new.
constexpr std::size_t most_server_transactions = 1024;
// Beyond this the oldest times out early. A peer can provoke requests, such as a BYE, and then never answer them.
constexpr std::size_t most_client_transactions = 1024;

// A linear scan by deadline; on a tie the first in map order wins. The map must not be empty,
// since callers use the result without comparing it to end().
template <class Transactions>
auto first_to_expire(Transactions& transactions) {
    return std::min_element(transactions.begin(), transactions.end(), [](const auto& left, const auto& right) {
        return left.second.deadline < right.second.deadline;
    });
}

}  // namespace

stack::stack(std::chrono::milliseconds t1, transmit_fn transmit, trace_fn trace)
    : lifetime_(lifetime_in_t1 * t1), transmit_(std::move(transmit)), trace_(std::move(trace)) {}

stack::key stack::key_of(const message& part) {
    return {part.call_id, part.cseq, part.method_name, std::string(part.branch())};
}

// A CANCEL shares Call-ID, CSeq and branch with its INVITE, so changing the method name is enough
// to find it: 5 CANCEL looks up 5 INVITE.
stack::key stack::invite_key_of(const message& part) {
    key invite = key_of(part);
    invite.method_name = name_of(method::invite);
    return invite;
}

void stack::send(const message& sent) {
    if (!sent.is_request()) return send_response(sent);
    switch (sent.method()) {
        case method::ack: return transmit_(sent);
        case method::cancel: return send_cancel(sent);
        default: return start_request(sent);
    }
}

void stack::start_request(const message& request) {
    transmit_(request);
    // With 1024 entries held, the next request evicts the one nearest its deadline. time_out comes
    // before erase because it reads the request stored in that entry.
    if (clients_.size() >= most_client_transactions) {
        const auto oldest = first_to_expire(clients_);
        time_out(oldest->second.request);
        clients_.erase(oldest);
    }
    clients_.insert_or_assign(key_of(request), client_transaction{request, clock::now() + lifetime_});
}

void stack::send_cancel(const message& cancel) {
    const auto invite = clients_.find(invite_key_of(cancel));
    if (invite == clients_.end()) return trace("dropped a CANCEL: nothing is left to cancel", key_of(cancel));
    // SIP allows a CANCEL only after a provisional answer. It then gets a client transaction of
    // its own, which sits beside the INVITE's because the method name is part of the key.
    if (invite->second.proceeding) return start_request(cancel);
    trace("holding a CANCEL until a provisional answer", invite->first);
    invite->second.held_cancel = cancel;
}

void stack::send_response(const message& response) {
    transmit_(response);
    const auto found = servers_.find(key_of(response));
    if (found == servers_.end()) return;
    // Each answer restarts the lifetime. After a final one, an INVITE keeps its entry until the
    // ACK or the deadline, so that receive_ack can tell a refusal from a success.
    found->second = {clock::now() + lifetime_, response.status};
    // Only an INVITE has an ACK to wait for.
    if (!status::is_provisional(response.status) && response.method() != method::invite) servers_.erase(found);
}

void stack::receive(message received) {
    if (!received.is_request())
        receive_response(std::move(received));
    else if (received.method() == method::ack)
        receive_ack(std::move(received));
    else
        receive_request(std::move(received));
}

void stack::receive_response(message response) {
    const bool to_invite = response.method() == method::invite;
    const auto found = clients_.find(key_of(response));
    if (found == clients_.end()) {
        // A 2xx to an INVITE goes up even without a transaction: a repeat of it needs another ACK,
        // and this class makes ACKs for refusals only.
        if (!to_invite || !status::is_success(response.status))
            return trace("dropped a stray answer", key_of(response));
    } else if (status::is_provisional(response.status)) {
        client_transaction& transaction = found->second;
        transaction.proceeding = true;
        if (to_invite) transaction.deadline = clock::now() + lifetime_;
        // The CANCEL is moved out first, because start_request may evict the very entry that held
        // it. Do not use transaction after this call.
        if (const auto cancel = std::exchange(transaction.held_cancel, std::nullopt)) start_request(*cancel);
    } else {
        // Taking the entry out also drops a CANCEL still held in it: after a final answer nothing
        // is left to cancel.
        const message request = std::move(clients_.extract(found).mapped().request);
        if (to_invite && !status::is_success(response.status)) transmit_(make_ack(request, response.to));
    }
    passed_up_.push_back(std::move(response));
}

void stack::receive_ack(message ack) {
    // The ACK of a 2xx may have any branch.
    key invite = invite_key_of(ack);
    // An empty branch sorts before all others, so lower_bound finds the first entry with this
    // Call-ID, CSeq and method, or some later key if there is none. This needs branch to be
    // compared last. Copying the found branch then leaves the comparison below to test the other
    // three parts.
    invite.branch.clear();
    const auto found = servers_.lower_bound(invite);
    if (found != servers_.end()) invite.branch = found->first.branch;

    if (found != servers_.end() && found->first == invite && !status::is_provisional(found->second.status)) {
        const bool refused = !status::is_success(found->second.status);
        servers_.erase(found);
        if (refused) return trace("absorbed the ACK of a refusal", invite);
    }
    passed_up_.push_back(std::move(ack));
}

void stack::receive_request(message request) {
    const key transaction = key_of(request);
    if (servers_.contains(transaction)) return trace("absorbed a repeated request", transaction);
    if (servers_.size() >= most_server_transactions) servers_.erase(first_to_expire(servers_));
    servers_.emplace(transaction, server_transaction{clock::now() + lifetime_});
    passed_up_.push_back(std::move(request));
}

void stack::time_out(const message& request) {
    trace("timed out", key_of(request));
    passed_up_.push_back(make_response(request, status::request_timeout));
}

void stack::process() {
    const clock::time_point now = clock::now();
    std::erase_if(servers_, [&](const auto& entry) { return entry.second.deadline <= now; });
    std::erase_if(clients_, [&](const auto& entry) {
        if (entry.second.deadline > now) return false;
        // time_out only appends to passed_up_, so clients_ does not change while erase_if walks
        // it. Server entries above lapse without a message.
        time_out(entry.second.request);
        return true;
    });
}

std::optional<stack::clock::duration> stack::time_until_process() const {
    clock::time_point next = clock::time_point::max();
    if (!clients_.empty()) next = first_to_expire(clients_)->second.deadline;
    if (!servers_.empty()) next = std::min(next, first_to_expire(servers_)->second.deadline);
    if (next == clock::time_point::max()) return std::nullopt;
    // A deadline already past gives zero, not a negative wait; nullopt means that no transaction
    // is open.
    return std::max(next - clock::now(), clock::duration::zero());
}

std::optional<message> stack::take() {
    if (passed_up_.empty()) return std::nullopt;
    message oldest = std::move(passed_up_.front());
    passed_up_.pop_front();
    return oldest;
}

void stack::trace(const char* what, const key& transaction) const {
    trace_(quib::format("%s: %u %s of %s", what, transaction.cseq, transaction.method_name.c_str(),
                        transaction.call_id.c_str()));
}

}  // namespace sip
