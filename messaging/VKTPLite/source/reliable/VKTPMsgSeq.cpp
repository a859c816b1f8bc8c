#include "reliable/VKTPMsgSeq.h"

#include <charconv>

#include "support/VKTPText.h"

namespace {

constexpr std::size_t digitsPerHalf = 8;
constexpr std::size_t digitsPerMsgSeq = 2 * digitsPerHalf;

std::optional<std::uint32_t> parseHexUInt32(std::string_view digits) {
    std::uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, value, 16);
    return result.ec == std::errc() && result.ptr == end ? std::optional(value) : std::nullopt;
}

}  // namespace

// Every reliable message and its acknowledgement carry one, so the digits are written by hand rather than by printf.
std::string formatMsgSeq(VKTPMsgSeq msgSeq) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text(digitsPerMsgSeq, '0');
    for (std::size_t at = 0; at < digitsPerHalf; ++at) {
        const unsigned shift = static_cast<unsigned>(4 * (digitsPerHalf - 1 - at));
        text[at] = digits[(msgSeq.seqID >> shift) & 0xF];
        text[digitsPerHalf + at] = digits[(msgSeq.seqSession >> shift) & 0xF];
    }
    return text;
}

std::optional<VKTPMsgSeq> parseMsgSeq(std::string_view text) {
    const auto seqID = parseMsgSeqID(text);
    const auto seqSession = parseMsgSeqSession(text);
    return seqID && seqSession ? std::optional(VKTPMsgSeq{*seqID, *seqSession}) : std::nullopt;
}

std::optional<std::uint32_t> parseMsgSeqID(std::string_view text) {
    return text.size() == digitsPerMsgSeq ? parseHexUInt32(text.substr(0, digitsPerHalf)) : std::nullopt;
}

std::optional<std::uint32_t> parseMsgSeqSession(std::string_view text) {
    return text.size() == digitsPerMsgSeq ? parseHexUInt32(text.substr(digitsPerHalf)) : std::nullopt;
}

std::optional<unsigned> resendCountOf(const VKTPMessage& message) {
    const std::string_view text = message.getFieldBytes(VKTP_FLD_RESEND_COUNT);
    return text.empty() ? std::nullopt : std::optional(static_cast<unsigned>(readInteger(text)));
}

void setResendCount(VKTPMessage& message, unsigned count) {
    message.deleteField(VKTP_FLD_RESEND_COUNT);
    message.appendFieldWithIntValue(VKTP_FLD_RESEND_COUNT, count);
}
