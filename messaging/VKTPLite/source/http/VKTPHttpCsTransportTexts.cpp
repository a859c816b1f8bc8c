// How the HTTP client/server transport builds its requests and reads the replies.

#include <cstddef>
#include <limits>

#include "http/VKTPHttpCsTransport.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPFields.h"
#include "support/VKTPLogging.h"

namespace {

constexpr std::uint16_t httpsPort = 443;

/// The elements and texts of one reply that are read. A reply of 16 MiB, as many as the client takes, could hold two
/// million empty packets, whose tree and messages would take gigabytes; a reply of a real server holds a small share
/// of this many.
constexpr std::size_t maxReplyNodes = 65'536;

JXFStringPtr attributeOf(const JXFXMLNode& element, const char* name) {
    return element.attribute(JXFString::make(name));
}

VKTPMessageHeader headerOf(const JXFXMLNode& packet, unsigned sessionId) {
    const auto number = [&](const char* name) { return StrToIntegerValue(attributeOf(packet, name)); };
    return {.signature = VKTPMessage::s_checkMe,
            .version = static_cast<std::uint16_t>(number("Version")),
            .vendorId = static_cast<std::uint16_t>(number("VendorId")),
            .command = static_cast<std::uint16_t>(number("Command")),
            .status = number("Status"),
            .sessionId = sessionId};
}

}  // namespace

JXFSharedPtr<JXFBuffer<char>> VKTPHttpCsTransport::makeNetPacket(const JXFSharedPtr<const VKTPMessage>& message) {
    if (message->calculatePacketSize() > VKTPMessage::MAX_MESSAGE_SIZE) return nullptr;
    std::string envelope = session_.startPacket(*message);
    VKTPHttpCsPacketBuilder builder(envelope, VKTPMessage::MAX_MESSAGE_SIZE);
    if (!message->buildPacket(builder)) return nullptr;
    envelope += VKTPHttpCsSession::endTag;
    return jxfMake<JXFBuffer<char>>(envelope.data(), envelope.size());
}

JXFSharedPtr<VHTTPRequest> VKTPHttpCsTransport::createFullRequest(const VKTPMessagePtr& message) {
    const auto envelope = makeNetPacket(message);
    if (!envelope) {
        JXF_LOG_ERROR(logger_, "VKTPHttpCsTransport::sendMessage(): Message %s size %u exceeds maximum",
                      kindOf(*message).c_str(), message->calculatePacketSize());
        return nullptr;
    }
    logEnvelope(*message, envelope->view());
    return createHttpRequest(message.get(), envelope);
}

JXFSharedPtr<VHTTPRequest> VKTPHttpCsTransport::createHttpRequest(const VKTPMessage* message,
                                                                  JXFSharedPtr<JXFBuffer<char>> envelope) {
    JXFStringPtr host = configuration_->getHttpConnectionServer();
    auto port = static_cast<std::uint16_t>(configuration_->getHttpConnectionServerPort());
    JXFError configuredServerStays;
    JXFTCPConnection::parseConnectionString(connectionString(), host, port, configuredServerStays);

    // The greeting carries the secret.
    const bool secure = message && message->getCommand() == OES_HELO;
    auto request = VKTPTransportConfigurator::createHttpRequest(
        VHTTPURL::make(secure ? "https" : "http", host, secure ? httpsPort : port, JXFString::make("/")));
    request->setMethod("POST");
    cookies_.addTo(*request);
    request->setBody(jxfMake<JXFBufferStream<char>>(std::move(envelope)));
    return request;
}

void VKTPHttpCsTransport::logEnvelope(const VKTPMessage& message, std::string_view envelope) const {
    if (!logger_ || !logger_->isInfoEnabled()) return;
    std::string shown = VKTPHttpCsSession::maskStartTag(envelope);
    VKTPHttpCsPacketBuilder builder(shown, 0, VKTPHttpCsPacketBuilder::masked);
    message.buildPacket(builder);
    shown += VKTPHttpCsSession::endTag;
    JXF_LOG_INFO(logger_, "Sent: type = %d, status = %d, len = %zu, data = %s", message.getCommand(),
                 message.getStatus(), envelope.size(), shown.c_str());
}

VKTPHttpCsTransport::Reply VKTPHttpCsTransport::parseMessageData(std::string_view body) {
    JXFXMLDocument reply(maxReplyNodes);
    if (!reply.parse(JXFString::make(body))) {
        if (!body.empty())
            JXF_LOG_ERROR(logger_, "parseMessageData: a reply of %zu bytes is no XML, or holds more than %zu nodes",
                          body.size(), maxReplyNodes);
        return Reply::Unreadable;
    }
    return readReply(reply, {"parseMessageData", JXFLogLevel::Error, true,
                             [this](const VKTPMessagePtr& message, auto&) { postEvent(VTE_PacketReceived, message); }});
}

VKTPHttpCsTransport::MessageNodes VKTPHttpCsTransport::buildVktpMessage2NodeMap(
    const JXFSharedPtr<JXFXMLDocument>& reply) {
    MessageNodes nodes;
    const Reading reading{"buildVktpMessage2NodeMap", JXFLogLevel::Warn, false,
                          [&](const VKTPMessagePtr& message, const auto& element) { nodes.emplace(message, element); }};
    if (readReply(*reply, reading) == Reply::SessionOver) disconnect();
    return nodes;
}

VKTPHttpCsTransport::Reply VKTPHttpCsTransport::readReply(const JXFXMLNode& root, const Reading& reading) {
    if (*root.name() == "Error") {
        const bool sessionGone = std::string_view(utf8(attributeOf(root, "Message"))) == "invalid request";
        return sessionGone ? Reply::SessionOver : Reply::Refused;
    }
    if (!acceptSessionValues(root, reading.reader)) return Reply::Unreadable;
    for (const auto& element : root.children(JXFString::make("Vktp")))
        if (const Reply outcome = readPacket(element, reading); outcome != Reply::Read) return outcome;
    return Reply::Read;
}

bool VKTPHttpCsTransport::acceptSessionValues(const JXFXMLNode& root, const char* reader) {
    const JXFStringPtr id = attributeOf(root, "SessionId");
    if (!session_.id) {
        session_.id = id;
        if (const int dash = id ? id->find('-') : -1; dash >= 0)
            setSessionID(static_cast<unsigned>(StrToIntegerValue(id->substring(dash + 1))));
    } else if (id && *id != *session_.id) {
        // Our own id is what admits a peer to a direct connection.
        JXF_LOG_ERROR(logger_, "%s: Incoming SessionId \"%s\" doesn't match stored one \"%s\"", reader, id->c_str(),
                      std::string(maskedValue).c_str());
        return false;
    }

    const std::string channel = utf8(attributeOf(root, "Channel"));
    if (channel != VKTPHttpCsSession::getChannel) return channel == VKTPHttpCsSession::postChannel;
    const JXFStringPtr seqno = attributeOf(root, "ServerSeqno");
    if (seqno) session_.serverSeqno = StrToIntegerValue(seqno);
    return static_cast<bool>(seqno);
}

VKTPHttpCsTransport::Reply VKTPHttpCsTransport::readPacket(const JXFSharedPtr<JXFXMLNode>& element,
                                                           const Reading& reading) {
    VKTPMessageHeader header = headerOf(*element, getSessionID());
    if (reading.counted) countHeader();
    if (reading.counted && !VKTPMessage::isValidCommandID(header)) {
        countComplaint(VKTP_InvalidCommands);
        JXF_LOG_ERROR(logger_,
                      "Transport protocol: (VKTPHttpCsTransport) VKTP message header command ID (%d) is invalid.",
                      header.command);
    }

    std::string bytes = unescapeFields(element->text()->view());
    if (bytes.size() > std::numeric_limits<std::uint16_t>::max()) {
        JXF_LOG(logger_, reading.oversizeLevel, "%s: The length of received content is too high at %zu.",
                reading.reader, bytes.size());
        return Reply::Unreadable;
    }
    if (bytes.ends_with('\0')) bytes.pop_back();
    header.length = static_cast<std::uint16_t>(bytes.size());
    if (reading.counted) countPacket();

    const std::optional<std::string_view> body = chunks_.collect(header, bytes, *this);
    if (!body) return chunks_.overflowed() ? Reply::SessionOver : Reply::Read;
    const auto message = jxfMake<VKTPMessage>();
    if (!message->setFromData(header, body->data(), false, logger_, static_cast<unsigned>(body->size()))) {
        JXF_LOG_ERROR(logger_, "%s: A field of a %u has bytes after a zero byte; dropped.", reading.reader,
                      unsigned{header.command});
        return Reply::Read;
    }
    logMessage(header, *body, false);
    if (header.command == OES_PRELOGIN_DATA) {
        if (const auto user = VKTPFields(*message).text(VKTP_FLD_USER_ID)) mainUserId_ = user;
        cookies_.storeCookiesFromCurrentMessage(*message);
    }
    reading.deliver(message, element);
    return Reply::Read;
}
