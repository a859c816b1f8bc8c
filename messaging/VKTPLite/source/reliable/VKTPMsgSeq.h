#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vktp/VKTPMessage.h"

/// Names one instant message of a conversation. On the wire it is sixteen hexadecimal digits, the id's eight first.
struct VKTPMsgSeq {
    /// Counts the conversation's messages from 0, and wraps.
    std::uint32_t seqID = 0;
    /// Changes whenever the sender starts to count anew.
    std::uint32_t seqSession = 0;

    friend auto operator<=>(const VKTPMsgSeq&, const VKTPMsgSeq&) = default;
};

std::string formatMsgSeq(VKTPMsgSeq msgSeq);

/// Each gives nothing unless the text has the full length and the part that it reads is hexadecimal.
///@{
std::optional<VKTPMsgSeq> parseMsgSeq(std::string_view text);
std::optional<std::uint32_t> parseMsgSeqID(std::string_view text);
std::optional<std::uint32_t> parseMsgSeqSession(std::string_view text);
///@}

/// Nothing when the message has no sequence field, or one that does not parse.
inline std::optional<VKTPMsgSeq> msgSeqOf(const VKTPMessage& message) {
    return parseMsgSeq(message.getFieldBytes(VKTP_FLD_MSG_SEQ));
}

/// How often its sender says that the message has been resent; nothing when it does not say.
std::optional<unsigned> resendCountOf(const VKTPMessage& message);
void setResendCount(VKTPMessage& message, unsigned count);
