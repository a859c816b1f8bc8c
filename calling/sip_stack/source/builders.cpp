/*
 * Fills in message values for the caller to send; nothing here touches a connection. make_request
 * starts a transaction with fresh random identifiers, and make_register adapts its result.
 * make_ack and make_cancel both start from in_transaction_of, which repeats what ties them to the
 * INVITE, while make_response mirrors the request it answers. add_authorization comes last, on an
 * otherwise finished request, because its digest covers the method, the URI and sometimes the
 * body.
 */
#include "sip/builders.h"

// The digest of a challenge needs MD5 alone. The digest functions of the providers would load and set those up at
// the first challenge, which touches 2 MiB of the crypto library in every caller; the plain function touches none.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <algorithm>
#include <cinttypes>

#include "quib/sys/system_info.h"
#include "quib/text.h"

namespace sip {
namespace {

// Answers come back on the connection that the request left by, so the address in Via is only a name.
constexpr auto own_sent_by = "127.0.0.1:5061";
constexpr auto max_forwards = "70";
// Goes into both the digest and the "nc" field, which must agree for the server to reach the same
// result.
constexpr auto first_nonce_count = "00000001";

constexpr std::pair<int, std::string_view> reason_phrases[] = {
    {status::trying, "Trying"},
    {status::ringing, "Ringing"},
    {status::session_progress, "Session Progress"},
    {status::ok, "OK"},
    {status::bad_request, "Bad Request"},
    {status::forbidden, "Forbidden"},
    {status::method_not_allowed, "Method Not Allowed"},
    {status::request_timeout, "Request Timeout"},
    {status::unsupported_media_type, "Unsupported Media Type"},
    {status::interval_too_small, "Session Interval Too Small"},
    {status::temporarily_unavailable, "Temporarily Unavailable"},
    {status::call_does_not_exist, "Call/Transaction Does Not Exist"},
    {status::loop_detected, "Loop Detected"},
    {status::busy_here, "Busy Here"},
    {status::request_terminated, "Request Terminated"},
    {status::not_acceptable_here, "Not Acceptable Here"},
    {status::server_internal_error, "Server Internal Error"},
    {status::not_implemented, "Not Implemented"},
    {status::busy_everywhere, "Busy Everywhere"},
    {status::decline, "Decline"}};

// A status that the table lacks, such as 503, gives an empty phrase.
std::string_view usual_reason(int code) {
    for (const auto& [known, phrase] : reason_phrases)
        if (known == code) return phrase;
    return {};
}

// 64 random bits, padded with zeros so that the text always has 16 digits.
std::string random_text() { return quib::format("%016" PRIx64, quib::sys::random<std::uint64_t>()); }

// Takes the topmost Via alone, since that one carries the branch of our own hop. The CSeq number
// stays that of the INVITE and just the method name differs. The Route headers make the new
// request take the same path.
message in_transaction_of(const message& invite, method kind) {
    message request{.method_name = std::string(name_of(kind)),
                    .request_uri = invite.request_uri,
                    .vias = {invite.vias.front()},
                    .to = invite.to,
                    .from = invite.from,
                    .call_id = invite.call_id,
                    .cseq = invite.cseq};
    request.headers.add("Max-Forwards", max_forwards);
    request.headers.copy(invite.headers, "Route");
    return request;
}

// The MD5 of the pieces joined by colons, in hexadecimal.
std::string digest(std::initializer_list<std::string_view> pieces) {
    std::string joined;
    for (const std::string_view piece : pieces) joined.append(piece).append(":");
    // Drops the colon behind the last piece: "a" and "b" are hashed as "a:b", and a single piece
    // as itself. There must be at least one piece, or there is nothing to remove.
    joined.pop_back();

    unsigned char bytes[MD5_DIGEST_LENGTH];
    if (!MD5(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), bytes))
        throw exception("MD5 is not available");
    std::string hexadecimal;
    // Two digits for each byte, so that 10 becomes "0a" and the result always has 32 characters.
    for (const unsigned char byte : bytes) hexadecimal += quib::format("%02x", byte);
    return hexadecimal;
}

// Prefers "auth" wherever it stands in the list, which spares hashing the body. The result points
// to a literal, not into the challenge. It is empty when the server offers neither, which selects
// the older digest without a client nonce.
std::string_view choose_qop(const challenge& asked) {
    const std::vector<std::string_view> options = split_list(asked.qop_options, ',');
    for (const std::string_view qop : {"auth", "auth-int"})
        if (std::find(options.begin(), options.end(), qop) != options.end()) return qop;
    return {};
}

}  // namespace

message make_request(method kind, const name_addr& target, const name_addr& from) {
    message request{.method_name = std::string(name_of(kind)),
                    .request_uri = target.uri,
                    .vias = {{"TCP", own_sent_by}},
                    .to = target,
                    .from = from,
                    .call_id = random_text() + random_text(),
                    .cseq = 1};
    request.vias.front().params.set("branch", std::string(magic_cookie) + random_text());
    // A bare name without a value, by which the client asks the server to fill in the port it sees
    // (RFC 3581).
    request.vias.front().params.set("rport");
    // Replaces a tag that the caller's address may already have.
    request.from.params.set("tag", random_text());
    request.headers.add("Max-Forwards", max_forwards);
    return request;
}

message make_register(const name_addr& to, const name_addr& from) {
    message request = make_request(method::registration, to, from);
    // A REGISTER is addressed to the domain, not to a user: "sip:bob@host" becomes "sip:host"
    // here, while To keeps the user.
    request.request_uri.user.clear();
    return request;
}

message make_response(const message& request, int code, std::string_view reason) {
    message response{.method_name = request.method_name,
                     .status = code,
                     .reason = std::string(reason.empty() ? usual_reason(code) : reason),
                     .vias = request.vias,
                     .to = request.to,
                     .from = request.from,
                     .call_id = request.call_id,
                     .cseq = request.cseq};
    // Must come before the tag is added: a 100 goes out with To as it was received.
    if (code == status::trying) return response;
    // The tag is drawn anew at each call, so two responses made from the same untagged request
    // have different tags. The request itself is left as it was.
    if (response.to.tag().empty()) response.to.params.set("tag", random_text());
    // Provisional and successful answers can set up a dialog, whose route the caller learns from
    // these headers. Refusals have no use for them.
    if (code < status::multiple_choices) response.headers.copy(request.headers, "Record-Route");
    return response;
}

message make_ack(const message& invite, const name_addr& answered_by) {
    message ack = in_transaction_of(invite, method::ack);
    // The answering side's To has the tag that the INVITE lacked.
    ack.to = answered_by;
    return ack;
}

message make_cancel(const message& invite) {
    message cancel = in_transaction_of(invite, method::cancel);
    // A CANCEL cannot be sent again with credentials after a challenge, so it takes along those of
    // the INVITE.
    cancel.headers.copy(invite.headers, "Proxy-Authorization");
    return cancel;
}

void add_authorization(message& request, const challenge& asked, std::string_view user, std::string_view password,
                       std::string_view client_nonce) {
    // The same text is hashed and sent as "uri". A later change to the request's URI or method, or
    // to its body under "auth-int", makes the header invalid.
    const std::string target = request.request_uri.text();
    const std::string_view qop = choose_qop(asked);
    const std::string secret = digest({user, asked.realm, password});
    const std::string subject = qop == "auth-int" ? digest({request.method_name, target, digest({request.body})})
                                                  : digest({request.method_name, target});
    // Without a qop the nonce alone joins the two hashes. With one, the count, client nonce and
    // qop are hashed too, in this fixed order, and must then be sent as well.
    const std::string response = qop.empty()
                                     ? digest({secret, asked.nonce, subject})
                                     : digest({secret, asked.nonce, first_nonce_count, client_nonce, qop, subject});

    std::string value = "Digest username=" + quoted(user) + ",realm=" + quoted(asked.realm) +
                        ",nonce=" + quoted(asked.nonce) + ",uri=" + quoted(target) + ",response=" + quoted(response);
    if (!qop.empty())
        value += ",cnonce=" + quoted(client_nonce) + ",nc=" + first_nonce_count + ",qop=" + std::string(qop);
    value += ",algorithm=MD5";
    if (!asked.opaque.empty()) value += ",opaque=" + quoted(asked.opaque);
    request.headers.set("Authorization", value);
}

}  // namespace sip
