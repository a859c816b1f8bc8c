#pragma once

#include "sip/message.h"

namespace st_protocol {

/// The message's text without its secrets: cookies, digests, relay tokens and the candidates' check passwords. A zero
/// byte that a received header holds is shown as "\0".
std::string masked_text(sip::message shown);

}  // namespace st_protocol
