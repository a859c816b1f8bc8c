// Naming loggers and messages, and keeping secrets out of log lines.
#pragma once

#include <string>
#include <string_view>

#include "jxf/Log/JXFLog.h"
#include "support/VKTPText.h"
#include "vktp/VKTPMessage.h"

/// The registry's logger "<prefix><name>", moved below `parent` when there is one.
JXFSharedPtr<JXFLogLogger> childLogger(const JXFSharedPtr<JXFLogLogger>& parent, const std::string& prefix,
                                       const JXFConstStringPtr& name);

/// The names of the command and the status, such as "OES_HELO-OES_STATUS_OK".
std::string kindOf(const VKTPMessage& message);

inline constexpr std::string_view maskedValue = "***";

/// Passwords, cookies, keys, digests, and the session ids that admit a peer to a direct connection.
bool isSecretField(unsigned code);

/// A packet's body with each secret value replaced.
std::string maskBody(std::string_view body);

/// For bytes that may begin anywhere in a packet: whatever could be part of a secret value is overwritten in place.
std::string maskUnframed(std::string_view bytes);
