#include "vktp/VKTPHTTPTransport.h"

#include "codec/VKTPWireFormat.h"
#include "http/VKTPHttpClient.h"
#include "http/VKTPHttpCookies.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPFields.h"
#include "support/VKTPLogging.h"
#include "support/VKTPTimer.h"
#include "transport/VKTPChunkCollector.h"
#include "vktp/VKTPErrors.h"

namespace {

constexpr unsigned maximumRetries = 3;
// The server answers a request at once, however little it has to say. One that says nothing for this long will not,
// and is not tried again: it may have taken the message.
constexpr std::chrono::seconds requestTimeout(30);
const char* const RequestTimer = "VKTPHTTPTransport::RequestTimer";
constexpr std::size_t controlWordSize = 4;
constexpr unsigned secondsPerMinute = 60;
// When the server stops naming a message interval, the client polls at least this often...
constexpr unsigned longestUndictatedInterval = 5;
// ...and takes this for the server's last word.
constexpr unsigned assumedServerInterval = 2;

}  // namespace

VKTPHTTPTransport::VKTPHTTPTransport()
    : cookies_(std::make_unique<VKTPHttpCookies>()),
      requestTimer_(std::make_unique<VKTPTimer>(RequestTimer, VKTPTimer::once)) {}

VKTPHTTPTransport::~VKTPHTTPTransport() = default;

void VKTPHTTPTransport::setCookies(const JXFStringPtr& tCookie, const JXFStringPtr& oCookie) {
    cookies_->setLoginCookies(tCookie, oCookie);
}

void VKTPHTTPTransport::setCookieList(const std::set<JXFStringPtr, JXFString::less>& cookies) {
    cookies_->setFurtherCookies(cookies);
}

void VKTPHTTPTransport::beginSession(JXFError& error) {
    if (error.failed()) return;
    if (!connectionString()) {
        JXF_LOG_ERROR(logger_, "VKTPHTTPTransport::beginSession(): missing connection string");
        error = JXFCommonErrors::FND_commonInvalidParameter;
        return;
    }
    std::uint16_t port = 0;
    JXFTCPConnection::parseConnectionString(connectionString(), serverHost_, port, error);
    if (error.failed()) return;
    chunks_.reset();
    postEvent(VTE_Connect);
    connected_ = true;
}

void VKTPHTTPTransport::endSession() {
    const auto self = jxfRetain(this);
    connected_ = false;
    auto cancelled = std::exchange(queue_, {});
    // A message that is back with the owner for a retry would otherwise never hear of its end.
    if (!client_ && current_) cancelled.push_front(current_);
    if (!client_) resetRequestState();
    for (const VKTPMessagePtr& message : cancelled)
        tellOutcomeNow(VTE_SendFailed, jxfMake<MessageFailureInfo>(message, VKTP_OperationCancelled));
}

bool VKTPHTTPTransport::sendMessage(const VKTPMessagePtr& message) {
    if (!serverHost_ || !configurator_ || !VKTPTransport::sendMessage(message)) return false;
    const bool isRetry = message == current_ && !client_;
    if (!isRetry && (!packetFor(*message) || !serverPort())) return false;

    if (current_ && !isRetry) {
        queue_.push_back(message);
    } else {
        current_ = message;
        startRequest();
    }
    return true;
}

// The ids go into a copy, so that a retry does not add them again.
JXFSharedPtr<JXFBuffer<char>> VKTPHTTPTransport::packetFor(const VKTPMessage& message) {
    const auto sent = jxfMake<VKTPMessage>(message);
    if (mainUserId_) sent->appendField(VKTP_FLD_USER_NAME, mainUserId_);
    if (!isBlank(webId_)) sent->appendField(VKTP_FLD_WEB_ID, webId_);
    sent->setSessionID(getSessionID());
    auto packet = makeNetPacket(sent);
    if (!packet) {
        JXF_LOG_ERROR(logger_, "VKTPHTTPTransport::sendMessage(): Message %s size %u exceeds maximum",
                      kindOf(*sent).c_str(), sent->calculatePacketSize());
    }
    return packet;
}

std::optional<std::uint16_t> VKTPHTTPTransport::serverPort() const {
    JXFStringPtr host;
    std::uint16_t port = 0;
    JXFError error;
    JXFTCPConnection::parseConnectionString(connectionString(), host, port, error);
    if (!error.failed()) return port;
    if (isBlank(connectionString()))
        JXF_LOG_ERROR(logger_, "sendMessage: m_connectionString is NULL, aborting...");
    else
        JXF_LOG_ERROR(logger_, "sendMessage: parseConnectionString(\"%s\") failed, aborting...",
                      utf8(connectionString()));
    return std::nullopt;
}

void VKTPHTTPTransport::startRequest() {
    cookies_->noteSent(*current_);
    current_->setSessionID(getSessionID());
    const auto packet = packetFor(*current_);
    const auto port = serverPort();
    if (!packet || !port) return requestFailed(JXFCommonErrors::FND_commonInvalidParameter);
    logMessage(packet->view(), true);

    const auto request =
        VKTPTransportConfigurator::createHttpRequest(VHTTPURL::make("http", serverHost_, *port, postResource_));
    request->setMethod("POST");
    request->setBody(jxfMake<JXFBufferStream<char>>(packet));
    cookies_->addTo(*request);

    JXFError error;
    client_ = configurator_->createHttpClient(logger_);
    client_->setListener(this);
    requestTimer_->start(this, requestTimeout);
    client_->execute(request, error);
    if (error.failed()) retryRequest(error);
}

void VKTPHTTPTransport::processEvent(JXFSharedPtr<JXFEvent> event) {
    JXF_LOG_DEBUG(logger_, "VKTPHTTPTransport::processEvent: %s", event->eventCode());
    if (tellsOutcomes(*event)) return;
    if (requestTimer_->fired(*event) && client_) {
        JXF_LOG_ERROR(logger_, "VKTPHTTPTransport: the server has not answered within %d s, giving the message up",
                      static_cast<int>(requestTimeout.count()));
        return requestFailed(JXFCommonErrors::FND_netConnectionTimeout);
    }
    if (!comesFrom(*event, client_)) return;
    if (event->eventCode() == VKTPHttpClient::FailureEvent) return retryRequest(VKTP_NetworkFailure);
    if (event->eventCode() != VKTPHttpClient::SuccessEvent) return;

    JXFError error;
    if (client_->code(error) != VHTTPResponse::ok && !error.failed()) error = JXFCommonErrors::FND_netProtocolError;
    const auto body = client_->body(error);
    if (!body) return retryRequest(error);
    parseContent(body->view());
    requestSucceeded();
}

void VKTPHTTPTransport::retryRequest(const JXFError& error) {
    if (++retryCount_ > maximumRetries || !connected_) return requestFailed(error);
    requestTimer_->stop();
    client_.reset();
    postEvent(VTE_RetryQueueMessage, current_, 1);
}

void VKTPHTTPTransport::requestSucceeded() {
    tellOutcome(VTE_SendSucceeded, current_);
    resetRequestState();
}

void VKTPHTTPTransport::requestFailed(const JXFError& error) {
    tellOutcome(VTE_SendFailed, jxfMake<MessageFailureInfo>(current_, error));
    resetRequestState();
}

/// Goes on with the next message, if one is waiting.
void VKTPHTTPTransport::resetRequestState() {
    retryCount_ = 0;
    current_.reset();
    requestTimer_->stop();
    // Dropping the client ends its exchange.
    client_.reset();
    if (queue_.empty()) return;
    current_ = queue_.front();
    queue_.pop_front();
    startRequest();
}

// Four bytes in front of the packets: their number, the status interval in minutes, and the message interval in
// seconds with its low byte first.
void VKTPHTTPTransport::parseContent(std::string_view body) {
    if (body.size() <= VKTPMessage::s_headerSize) return;
    const auto byte = [&](std::size_t at) -> unsigned { return static_cast<unsigned char>(body[at]); };
    parseControlWord(byte(1), byte(2) | byte(3) << 8);
    parseMessageData(byte(0), body.substr(controlWordSize));
}

void VKTPHTTPTransport::parseControlWord(unsigned statusMinutes, unsigned messageSeconds) {
    changeInterval(statusInterval_, statusMinutes != 0 ? statusMinutes * secondsPerMinute : defaultStatusInterval,
                   "HTTPStatusPollingInterval", "status");

    unsigned wanted = messageInterval_;
    if (messageSeconds != 0 && messageSeconds != lastServerMessageInterval_) {
        wanted = lastServerMessageInterval_ = messageSeconds;
        messageIntervalFromServer_ = true;
    } else if (messageSeconds == 0 && std::exchange(messageIntervalFromServer_, false)) {
        lastServerMessageInterval_ = assumedServerInterval;
        wanted = std::min(wanted, longestUndictatedInterval);
    }
    changeInterval(messageInterval_, wanted, "HTTPMsgPollingInterval", "message");
}

void VKTPHTTPTransport::changeInterval(unsigned& interval, unsigned seconds, const char* setting, const char* kind) {
    if (seconds == interval) return;
    postEvent(VTE_ConnectionFeedback, JXFString::make(setting), seconds);
    JXF_LOG_INFO(logger_, "Connection feedback: changing %s polling interval from %u to %u sec.", kind, interval,
                 seconds);
    interval = seconds;
}

bool VKTPHTTPTransport::parseMessageData(unsigned count, std::string_view packets) {
    for (; count > 0; --count) {
        const bool hasHeader = packets.size() >= VKTPMessage::s_headerSize;
        const VKTPMessageHeader header = hasHeader ? readHeader(packets) : VKTPMessageHeader();
        if (hasHeader && !VKTPMessage::sanityCheckHeader(header, logger_)) {
            JXF_LOG_WARN(logger_, "VKTPHTTPTransport: The current message is invalid.");
            return false;
        }
        const std::size_t size = VKTPMessage::s_headerSize + header.length;
        if (packets.size() < size) {
            JXF_LOG_WARN(logger_, "VKTPHTTPTransport: The current content length is less than the packet length.");
            return false;
        }
        if (!receivePacket(header, packets.substr(VKTPMessage::s_headerSize, header.length))) return false;
        packets.remove_prefix(size);
    }
    return true;
}

/// False when the server's chunks have exceeded the capacity, which ends the session.
bool VKTPHTTPTransport::receivePacket(VKTPMessageHeader header, std::string_view body) {
    const bool more = header.status == OES_STATUS_CHUNKING;
    const bool chunked = more || chunks_;
    // A chunk may begin in the middle of a secret, where masking cannot find it.
    logMessage(header, chunked ? std::string_view() : body, false);

    std::string joined;
    if (chunked) {
        joined = std::exchange(chunks_, std::nullopt).value_or("");
        joined += more && body.ends_with('\0') ? body.substr(0, body.size() - 1) : body;
        if (joined.size() > VKTPChunkCollector::capacity) {
            endSession();
            postEvent(VTE_Disconnect);
            return false;
        }
        if (more) {
            chunks_ = std::move(joined);
            return true;
        }
        body = joined;
        header.length = body.size() <= UINT16_MAX ? static_cast<std::uint16_t>(body.size()) : 0;
    }

    const auto message = jxfMake<VKTPMessage>();
    if (!message->setFromData(header, body.data(), false, logger_, static_cast<unsigned>(body.size()))) {
        JXF_LOG_ERROR(logger_, "HTTP transport: a field of a %u has bytes after a zero byte; dropped.",
                      unsigned{header.command});
        return true;
    }
    message->setChunked(chunked);
    setSessionID(header.sessionId);
    storeIdsAndCookies(*message);
    postEvent(VTE_PacketReceived, message);
    return true;
}

void VKTPHTTPTransport::storeIdsAndCookies(const VKTPMessage& message) {
    if (message.getCommand() != OES_USER_LOGIN && message.getCommand() != OES_PRELOGIN_DATA) return;
    const VKTPFields fields(message);
    if (const auto webId = fields.text(VKTP_FLD_WEB_ID)) webId_ = webId;
    if (message.getCommand() == OES_USER_LOGIN) return;
    if (const auto user = fields.text(VKTP_FLD_USER_ID)) mainUserId_ = user;
    cookies_->storeCookiesFromCurrentMessage(message);
}
