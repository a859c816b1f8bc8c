#include "http/VKTPHttpCsEnvelope.h"

#include "jxfssl/JXFSSL.h"
#include "support/VKTPLogging.h"

namespace {

constexpr std::size_t secretLength = 8;
constexpr std::string_view escapedSeparator = "^$";
/// What follows "^" for each of the bytes 0x00 to 0x1F.
constexpr std::string_view controlLetters = "@ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";

std::string attribute(std::string_view name, std::string_view value) {
    return std::string(name).append("=\"").append(value).append("\" ");
}

std::string attribute(std::string_view name, std::integral auto value) {
    return attribute(name, std::to_string(value));
}

std::string hexadecimal(std::string_view bytes) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes) text += {digits[byte >> 4], digits[byte & 0xF]};
    return text;
}

const char* entityFor(char character) {
    switch (character) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
    }
}

void appendEscaped(std::string& out, std::string_view value) {
    for (const char character : value) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < controlLetters.size())
            out += {'^', controlLetters[byte]};
        else if (character == '^')
            out += "^^";
        else if (const char* entity = entityFor(character))
            out += entity;
        else if (byte >= 0x80)
            out += "&#" + std::to_string(byte) + ';';  // byte by byte, even inside a UTF-8 character
        else
            out += character;
    }
}

std::string asciiOf(const JXFString& text) { return std::string(text.toAscii()->view()); }

/// The id comes from the server, and must not break out of its attribute.
std::string sessionIdAttribute(const JXFString& id) {
    std::string value;
    for (const char character : asciiOf(id)) {
        const char* const entity = entityFor(character);
        value += entity ? entity : std::string{character};
    }
    return attribute("SessionId", value);
}

}  // namespace

bool VKTPHttpCsPacketBuilder::grow(unsigned size) {
    size_ += size;
    return maximumSize_ == 0 || size_ <= maximumSize_;
}

unsigned VKTPHttpCsPacketBuilder::writeHeader(const VKTPMessageHeader& header) {
    if (!grow(VKTPMessage::s_headerSize)) return 0;
    out_ += "<Vktp " + attribute("Command", header.command) + attribute("Status", header.status) +
            attribute("Version", header.version) + attribute("VendorId", header.vendorId);
    out_ += secrets_ == masked ? attribute("SessionId", maskedValue) : attribute("SessionId", header.sessionId);
    out_ += '>';
    return size_;
}

unsigned VKTPHttpCsPacketBuilder::writeField(unsigned code, const VKTPBufferPtr& value) {
    return writeFieldBytes(code, value ? value->view() : "");
}

unsigned VKTPHttpCsPacketBuilder::writeFieldBytes(unsigned code, std::string_view value) {
    if (!grow(VKTPMessage::fieldSize(code, value)) || value.find(VKTPMessage::s_separator) != value.npos) return 0;
    out_.append(std::to_string(static_cast<int>(code))).append(escapedSeparator);
    appendEscaped(out_, secrets_ == masked && isSecretField(code) ? maskedValue : value);
    out_ += escapedSeparator;
    return size_;
}

std::string unescapeFields(std::string_view text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '^')
            bytes += text[at];
        else if (++at == text.size())
            break;
        else if (text[at] == '^')
            bytes += '^';
        else if (text[at] == '$')
            bytes += VKTPMessage::s_separator;
        else if (const std::size_t control = controlLetters.find(text[at]); control != controlLetters.npos)
            bytes += static_cast<char>(control);
    }
    return bytes;
}

void VKTPHttpCsSession::begin() { secret_ = unguessableText("0123456789", secretLength); }

void VKTPHttpCsSession::end() {
    secret_.clear();
    id.reset();
}

std::string VKTPHttpCsSession::takeCounter() { return std::to_string(static_cast<int>(counter_++)); }

/// Empty when there is no session yet, or the digest cannot be computed.
std::string VKTPHttpCsSession::clientHash(const std::string& counter, std::string_view channel) const {
    if (secret_.empty() || !id) return "";
    const std::string input = (counter + asciiOf(*id) + secret_).append(channel);
    JXFError error;
    const auto digest = JXFSSLHash::hash(reinterpret_cast<const unsigned char*>(input.data()),
                                         static_cast<unsigned>(input.size()), JXFSSLHash::SessionDigest, error);
    return digest ? hexadecimal(digest->view()) : "";
}

std::string VKTPHttpCsSession::startPacket(const VKTPMessage& message) {
    const std::string counter = takeCounter();
    std::string tag = "<Session " + attribute("Payload", "yes") + attribute("Channel", postChannel);
    if (message.getCommand() == OES_HELO) {
        if (!secret_.empty()) tag += attribute("Secret", hexadecimal(secret_));
    } else if (const std::string hash = clientHash(counter, postChannel); !hash.empty()) {
        tag += attribute("ClientHash", hash);
    }
    if (id) tag += sessionIdAttribute(*id);
    return tag + attribute("ClientCounter", counter) + attribute("ClientSeqno", counter) + '>';
}

std::string VKTPHttpCsSession::makePoll() {
    if (secret_.empty() || !id) return "";
    const std::string counter = takeCounter();
    const std::string hash = clientHash(counter, getChannel);
    if (hash.empty()) return "";
    std::string tag = "<Session " + attribute("Payload", "no") + attribute("Channel", getChannel) +
                      sessionIdAttribute(*id) + attribute("ClientCounter", counter);
    if (serverSeqno >= 0) tag += attribute("ServerSeqno", serverSeqno);
    return (tag + attribute("ClientHash", hash) + '>').append(endTag);
}

std::string VKTPHttpCsSession::maskStartTag(std::string_view envelope) {
    std::string tag(envelope.substr(0, envelope.find('>') + 1));
    for (const std::string_view opening : {"Secret=\"", "ClientHash=\"", "SessionId=\""}) {
        if (const std::size_t at = tag.find(opening); at != tag.npos) {
            const std::size_t value = at + opening.size();
            tag.erase(value, tag.find('"', value) - value);
        }
    }
    return tag;
}
