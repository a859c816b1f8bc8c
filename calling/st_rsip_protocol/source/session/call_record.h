#pragma once

#include <deque>
#include <map>
#include <set>

#include "quib/sys/clock.h"
#include "sip/message.h"
#include "sip/sdp.h"
#include "st_protocol/st_protocol.h"

namespace st_protocol {

/// One INVITE or re-INVITE, in either direction.
struct invitation {
    sip::message request;
    int final_status = 0;       ///< received or sent; 0 while there is none
    bool acknowledged = false;  ///< the ACK of its 2xx
    /// When the wait for the ACK of our 2xx ends without it; for the call's INVITE only with the call.
    quib::sys::clock::time_point ack_deadline = quib::sys::clock::time_point::max();
    std::uint64_t offered = 0;  ///< its place among the dialog's re-INVITEs, in the order they went out or came in

    bool is_open() const { return final_status == 0; }
    bool accepted() const { return sip::status::is_success(final_status); }
    /// Each 2xx is acknowledged once; only a repeated 2xx has its ACK sent again.
    bool awaits_ack() const { return accepted() && !acknowledged && quib::sys::clock::now() < ack_deadline; }
    bool awaits_ack(const sip::message& ack) const { return awaits_ack() && ack.cseq == request.cseq; }
    /// Until its final answer, and after a 2xx until its ACK: no other INVITE may start in the dialog meanwhile.
    bool in_progress() const { return is_open() || awaits_ack(); }
};

/// A call's dialog, from its INVITE until its handle is destroyed.
struct call_record {
    bool connected() const { return invite.acknowledged; }
    bool has_session_timer() const { return invite.request.headers.find("Session-Expires") != nullptr; }
    std::string log_text() const;

    /// A request in the dialog, with the current sequence number.
    sip::message make_request(sip::method kind) const;
    /// The same with the next number, a fresh branch and the Allow list.
    sip::message next_request(sip::method kind);
    /// Supported, Session-Expires and Min-SE, if the call's INVITE asked for a session timer.
    void add_session_timer(sip::message& message, const char* refresher = "uac") const;
    /// The lines of a description that both sides have taken in that INVITE become the session's, unless those of a
    /// later one already are: a late 2xx to an earlier update of ours does not undo what came after it.
    void agree_on(const sip::message& description, const invitation& taken_in);
    /// Makes the request our last re-INVITE, and keeps the one before it among the earlier ones.
    void start_local_update(sip::message request);
    /// Our re-INVITE of that number, the last or an earlier one; null when it is not known.
    invitation* local_update_numbered(std::uint32_t cseq);

    st_protocol_session handle = 0;
    bool caller = false;
    invitation invite;
    std::optional<invitation> local_update;   ///< our last re-INVITE
    std::deque<invitation> earlier_updates;   ///< the last few of ours before it, oldest first
    std::optional<invitation> remote_update;  ///< the peer's
    std::optional<sip::challenge> challenge;
    /// The session's media lines in their places, which each later offer keeps (RFC 3264 section 8): those of the
    /// last description that was accepted, our offer in a 2xx's request or our own 2xx.
    std::vector<sip::sdp::medium> lines;
    std::uint64_t lines_offered = 0;  ///< the place of the re-INVITE that those lines come from
    std::uint64_t reinvites = 0;      ///< how many have gone out or come in
    sip::name_addr local_party;       ///< both with their tags
    sip::name_addr remote_party;
    std::uint32_t sequence = 0;
    bool terminated = false;
    std::int32_t session_expires = 0;
    std::int32_t min_se = 0;
    std::map<std::uint32_t, std::uintptr_t> message_contexts;  ///< by CSeq, until each is answered
    std::set<std::uint32_t> refreshes;                         ///< the CSeqs of our UPDATEs, until each is answered
};

void set_allow(sip::message& message);
void set_session_timer(sip::message& message, std::int32_t expires, std::int32_t min_se, const char* refresher = "uac");

}  // namespace st_protocol
