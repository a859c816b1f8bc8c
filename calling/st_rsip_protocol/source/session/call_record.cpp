/*
 * Keeps the state of one call's dialog and builds the requests sent in it. next_request advances
 * the sequence and stamps it on what make_request puts together from the call's INVITE and the two
 * parties. start_local_update files each re-INVITE of ours, and its answer finds it again by CSeq
 * through local_update_numbered. agree_on then moves the session's media lines forward, in the
 * order of the re-INVITEs.
 */
#include "session/call_record.h"

#include <algorithm>

#include "body_helpers.h"
#include "quib/text.h"
#include "sip/builders.h"
#include "transport/runloop.h"

namespace st_protocol {
namespace {

// A 2xx still comes for an earlier re-INVITE of ours when it was lost with its connection, or when our ACK of it was;
// the peer repeats it for half a minute at most, in which a call updates its session a few times at most.
constexpr std::size_t earlier_updates_kept = 8;

}  // namespace

std::string call_record::log_text() const {
    return quib::format("inv=%08zX;connected=%d;seq=%u;terminated=%d;caller=%d", handle, connected(), sequence,
                        terminated, caller);
}

// Leaves the sequence as it is, so two calls in a row give the same CSeq.
sip::message call_record::make_request(sip::method kind) const {
    sip::message request = sip::make_request(kind, caller ? invite.request.to : remote_party, local_party);
    request.call_id = invite.request.call_id;
    request.to = remote_party;
    request.from = local_party;
    request.cseq = sequence;

    // The tag identifies our side in From; the Contact carries the bare address.
    sip::name_addr contact = local_party;
    contact.params.remove("tag");
    request.headers.add("Contact", contact.text());
    request.headers.copy(invite.request.headers, "Route");
    return request;
}

sip::message call_record::next_request(sip::method kind) {
    ++sequence;
    sip::message request = make_request(kind);
    set_new_branch(request);
    set_allow(request);
    return request;
}

void call_record::add_session_timer(sip::message& message, const char* refresher) const {
    if (has_session_timer()) set_session_timer(message, session_expires, min_se, refresher);
}

void call_record::agree_on(const sip::message& description, const invitation& taken_in) {
    // With lines from re-INVITE 3, a 2xx to number 2 changes nothing, while an equal number
    // passes, so a repeated answer may set them again.
    if (taken_in.offered < lines_offered) return;
    if (std::vector<sip::sdp::medium> agreed = lines_in(description); !agreed.empty()) {
        lines = std::move(agreed);
        lines_offered = taken_in.offered;
    }
}

void call_record::start_local_update(sip::message request) {
    if (local_update) earlier_updates.push_back(std::move(*local_update));
    local_update = invitation{std::move(request)};
    local_update->offered = ++reinvites;
    // The ninth earlier update pushes out the oldest, whose late 2xx then finds no match.
    if (earlier_updates.size() > earlier_updates_kept) earlier_updates.pop_front();
}

// The pointer is good until the next start_local_update, which moves or drops these entries.
invitation* call_record::local_update_numbered(std::uint32_t cseq) {
    if (local_update && local_update->request.cseq == cseq) return &*local_update;
    const auto earlier = std::find_if(earlier_updates.begin(), earlier_updates.end(),
                                      [cseq](const invitation& each) { return each.request.cseq == cseq; });
    return earlier == earlier_updates.end() ? nullptr : &*earlier;
}

void set_allow(sip::message& message) { message.headers.set("Allow", "INVITE, ACK, CANCEL, INFO, UPDATE, BYE"); }

void set_session_timer(sip::message& message, std::int32_t expires, std::int32_t min_se, const char* refresher) {
    message.headers.set("Supported", "timer");
    message.headers.set("Session-Expires", quib::format("%d;refresher=%s", expires, refresher));
    message.headers.set("Min-SE", std::to_string(min_se));
}

}  // namespace st_protocol
