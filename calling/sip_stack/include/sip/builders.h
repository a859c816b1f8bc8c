// The usual messages of RFC 3261.
#pragma once

#include "sip/message.h"

namespace sip {

/// What every branch starts with.
inline constexpr std::string_view magic_cookie = "z9hG4bK";

/// A request to `target` with a new Call-ID, From tag and branch, and CSeq 1. It has no Contact yet.
message make_request(method kind, const name_addr& target, const name_addr& from);
message make_register(const name_addr& to, const name_addr& from);

/// Above 100 it gets a To tag when the request has none. An empty `reason` is the status's usual phrase.
message make_response(const message& request, int status, std::string_view reason = {});

/// Both repeat the INVITE's branch.
message make_ack(const message& invite, const name_addr& answered_by);
message make_cancel(const message& invite);

/// Sets the request's one Authorization header (RFC 2617, MD5), as the first answer to that nonce.
void add_authorization(message& request, const challenge& asked, std::string_view user, std::string_view password,
                       std::string_view client_nonce);

}  // namespace sip
