#include "support/VKTPLogging.h"

#include <algorithm>

namespace {

constexpr std::string_view separator = VKTPMessage::s_separator;

bool endsWithSecretCode(std::string_view text) {
    const std::string_view digits = text.substr(text.find_last_not_of("0123456789") + 1);
    // The first key of a body follows the header, whose last bytes may look like digits.
    for (std::size_t start = 0; start < digits.size(); ++start) {
        if (isSecretField(static_cast<unsigned>(readInteger(digits.substr(start))))) return true;
    }
    return false;
}

}  // namespace

JXFSharedPtr<JXFLogLogger> childLogger(const JXFSharedPtr<JXFLogLogger>& parent, const std::string& prefix,
                                       const JXFConstStringPtr& name) {
    auto logger = JXFLog::logger((prefix + utf8(name)).c_str());
    if (parent) logger->setParent(parent);
    return logger;
}

std::string kindOf(const VKTPMessage& message) {
    return std::string(VKTPMessage::commandToString(message.getCommand())->view()) + '-' +
           VKTPMessage::statusToString(message.getStatus())->c_str();
}

bool isSecretField(unsigned code) {
    switch (code) {
        case VKTP_FLD_PASSWORD:
        case VKTP_FLD_SESSION_ID:
        case VKTP_FLD_COOKIE:
        case VKTP_FLD_OLD_PASSWORD:
        case VKTP_FLD_CACHE_CRYPTO_KEY:
        case VKTP_FLD_LOCAL_CRYPTO_KEY:
        case VKTP_FLD_T_COOKIE:
        case VKTP_FLD_LOGIN_O_COOKIE:
        case VKTP_FLD_LOGIN_T_COOKIE:
        case VKTP_FLD_LOGIN_CRUMB:
        case VKTP_FLD_CRUMB_HASH: return true;
        default: return false;
    }
}

std::string maskBody(std::string_view body) {
    std::string masked;
    for (std::size_t keyEnd; (keyEnd = body.find(separator)) != body.npos;) {
        const std::size_t valueStart = keyEnd + separator.size();
        const std::size_t valueEnd = std::min(body.find(separator, valueStart), body.size());
        const bool secret = isSecretField(static_cast<unsigned>(readInteger(body.substr(0, keyEnd))));
        masked += body.substr(0, valueStart);
        masked += secret ? maskedValue : body.substr(valueStart, valueEnd - valueStart);
        masked += body.substr(valueEnd, separator.size());
        body.remove_prefix(std::min(valueEnd + separator.size(), body.size()));
    }
    return masked.append(body);
}

std::string maskUnframed(std::string_view bytes) {
    std::string masked(bytes);
    // What stands before the first separator, with no header in it, may be the tail of any value.
    const std::size_t firstSeparator = bytes.find(separator);
    bool secret = firstSeparator != bytes.npos && bytes.find("VKTP") > firstSeparator;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::string_view piece = bytes.substr(start, bytes.find(separator, start) - start);
        if (secret) masked.replace(start, piece.size(), piece.size(), '*');
        secret = endsWithSecretCode(piece);
        start += piece.size() + separator.size();
    }
    return masked;
}
