#include "http/VKTPHttpCsTransport.h"

#include "jxf/Network/JXFNetworkInterfaceWatcher.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPLogging.h"
#include "vktp/VKTPErrors.h"

const char* const VKTPHttpCsTransport::MessageTimeoutEvent = "VKTPHttpCsTransport::MessageTimeoutEvent";
const char* const VKTPHttpCsTransport::PostChannelRetryTimer = "VKTPHttpCsTransport::PostChannelRetryTimer";
const char* const VKTPHttpCsTransport::GetChannelRetryTimer = "VKTPHttpCsTransport::GetChannelRetryTimer";
const char* const VKTPHttpCsTransport::LongPollDeadlineEvent = "VKTPHttpCsTransport::LongPollDeadlineEvent";

namespace {

constexpr unsigned allowedRetries = 3;
constexpr std::chrono::milliseconds messageTimeout(3000);
constexpr std::chrono::milliseconds retryDelay(2000);
// The server holds a long poll until it has something to say, and a keep-alive replaces it only minutes later, or
// as much later as the server asks. A poll lost on the way would cut the user off from the server until then, so one
// quiet for this long is replaced as a keep-alive would replace it; the next confirms only what has arrived.
constexpr std::chrono::seconds longPollDeadline(75);

bool belongsTo(const JXFEvent& event, const std::optional<VKTPHttpCsRequestHolder>& holder) {
    return holder && comesFrom(event, holder->client);
}

/// An envelope carries the packet's fields, and has the same limit as the packet; both are known before any request.
bool canCarry(const VKTPMessage& message) {
    if (message.calculatePacketSize() > VKTPMessage::MAX_MESSAGE_SIZE) return false;
    for (unsigned position = 0; position < message.getNumberOfFields(); ++position) {
        if (message.getFieldBytesAt(position).find(VKTPMessage::s_separator) != std::string_view::npos) return false;
    }
    return true;
}

JXFError errorIn(const JXFEvent& failure) {
    const auto holder = failure.eventData().dynamicCast<JXFEventDataHolder<JXFError>>();
    return holder ? holder->data() : JXFCommonErrors::FND_commonUnknownError;
}

}  // namespace

VKTPHttpCsTransport::VKTPHttpCsTransport(JXFSharedPtr<VKTPConfigurationDatabase> configuration,
                                         JXFSharedPtr<VKTPTransportConfigurator> configurator)
    : configuration_(std::move(configuration)),
      configurator_(configurator ? configurator : jxfMake<VKTPTransportConfigurator>(configuration_, nullptr)) {
    setConnectionString(JXFTCPConnection::createConnectionString(
        configuration_->getHttpConnectionServer(),
        static_cast<std::uint16_t>(configuration_->getHttpConnectionServerPort())));
}

VKTPHttpCsTransport::~VKTPHttpCsTransport() {
    if (const auto watcher = JXFNetworkInterfaceWatcher::get()) watcher->remove(this);
}

void VKTPHttpCsTransport::beginSession(JXFError& error) {
    if (error.failed()) return;
    // The answer to the previous session's last request would be taken for this session's first.
    if (post_ && !connected_) finishPost(VKTP_OperationCancelled);
    session_.begin();
    chunks_ = {};
    connected_ = true;
    postEvent(VTE_Connect);
    if (const auto watcher = JXFNetworkInterfaceWatcher::get()) watcher->add(this);
}

void VKTPHttpCsTransport::endSession() {
    const auto self = jxfRetain(this);
    if (const auto watcher = JXFNetworkInterfaceWatcher::get()) watcher->remove(this);
    connected_ = false;
    session_.end();
    chunks_ = {};
    get_.reset();
    getRetry_.stop();
    pollDeadline_.stop();

    auto cancelled = std::exchange(postQueue_, {});
    if (postRetry_.isRunning()) cancelled.push_front(resetRequestState());
    for (const VKTPMessagePtr& message : cancelled)
        tellOutcomeNow(VTE_SendFailed, jxfMake<MessageFailureInfo>(message, VKTP_OperationCancelled));
}

void VKTPHttpCsTransport::disconnect() {
    endSession();
    postEvent(VTE_Disconnect);
}

bool VKTPHttpCsTransport::sendMessage(const VKTPMessagePtr& message) {
    if (message->getCommand() == OES_KEEP_ALIVE) {
        JXF_LOG_DETAIL(logger_,
                       "VKTPHttpCsTransport::sendMessage: skipping sending OES_KEEP_ALIVE, resetting POST SERVER "
                       "channel instead...");
        establishGetChannel();
        return true;
    }
    if (!VKTPTransport::sendMessage(message)) return false;
    // Refused at once, as on raw TCP: tried again, it would only fail again and end the session.
    if (!canCarry(*message)) {
        JXF_LOG_ERROR(logger_, "VKTPHttpCsTransport::sendMessage(): Message %s size %u exceeds maximum",
                      kindOf(*message).c_str(), message->calculatePacketSize());
        return false;
    }
    cookies_.noteSent(*message);
    message->setSessionID(getSessionID());
    postQueue_.push_back(message);
    sendNextMessage();
    return true;
}

void VKTPHttpCsTransport::sendNextMessage() {
    if (post_ || postQueue_.empty()) return;
    post_.emplace(Holder{postQueue_.front()});
    postQueue_.pop_front();
    doSendMessage();
}

// Every try has an envelope of its own, with the next value of the counter.
void VKTPHttpCsTransport::doSendMessage() {
    JXF_LOG_DEBUG(logger_, "Initiating HTTP request for message %s", kindOf(*post_->message).c_str());
    JXFError error;
    post_->timedOut = false;
    execute(*post_, createFullRequest(post_->message), error);
    if (error.failed())
        retryRequest(*post_, error);
    else
        messageTimeout_.start(this, messageTimeout);
}

/// Replaces the long poll that is open.
void VKTPHttpCsTransport::establishGetChannel() {
    get_.reset();
    getRetry_.stop();
    pollDeadline_.stop();
    const std::string envelope = session_.makePoll();
    if (envelope.empty()) return;
    JXFError error;
    execute(get_.emplace(Holder{}),
            createHttpRequest(nullptr, jxfMake<JXFBuffer<char>>(envelope.data(), envelope.size())), error);
    if (error.failed())
        retryRequest(*get_, error);
    else
        pollDeadline_.start(this, longPollDeadline);
}

void VKTPHttpCsTransport::execute(Holder& holder, const JXFSharedPtr<VHTTPRequest>& request, JXFError& error) {
    if (!holder.client) holder.client = configurator_->createHttpClient(logger_);
    holder.client->setListener(this);
    holder.client->execute(request, error);
}

void VKTPHttpCsTransport::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    JXF_LOG_DEBUG(logger_, "VKTPHttpCsTransport::processEvent: %s", code);
    if (tellsOutcomes(*event)) return;
    if (code == VKTPHttpClient::SuccessEvent || code == VKTPHttpClient::FailureEvent)
        onAnswer(*event);
    else if (code == JXFNetworkInterfaceWatcher::InterfaceChangedEvent || getRetry_.fired(*event))
        establishGetChannel();
    else if (pollDeadline_.fired(*event))
        renewUnansweredPoll();
    else if (postRetry_.fired(*event))
        doSendMessage();
    else if (messageTimeout_.fired(*event))
        timeOut(*post_);
}

void VKTPHttpCsTransport::onAnswer(const JXFEvent& event) {
    Holder* const holder = belongsTo(event, post_) ? &*post_ : belongsTo(event, get_) ? &*get_ : nullptr;
    const bool answered = event.eventCode() == VKTPHttpClient::SuccessEvent;
    JXFError error;
    // A retry may have begun on the same client while the answer to the try before was in the queue.
    if (!holder || (answered && holder->client->response(error) != event.eventData())) {
        // The body is left out: it may hold secrets, and cannot be split into fields safely.
        if (connected_ && logger_ && logger_->isWarnEnabled())
            JXF_LOG_ERROR(logger_, "Unable to match response to any of the sent requests: %s", "<unavailable>");
        return;
    }

    // Its failure would count the try a second time.
    if (!answered && holder->timedOut) return;
    if (holder->message) messageTimeout_.stop();
    if (!holder->message) pollDeadline_.stop();
    if (!answered) error = errorIn(event);
    const Reply reply = processHttpResponse(*holder->client, error);
    if (!error.failed())
        requestAnswered(*holder, reply);
    else if (error == VKTP_ProxyAuthenticationFailed)
        requestFailed(*holder, error);
    else
        retryRequest(*holder, error);
}

VKTPHttpCsTransport::Reply VKTPHttpCsTransport::processHttpResponse(const VKTPHttpClient& client, JXFError& error) {
    if (const unsigned status = client.code(error); !error.failed() && status != VHTTPResponse::ok) {
        JXF_LOG_ERROR(logger_, "HTTP transport: received unexpected HTTP status code %u from server", status);
        error = JXFCommonErrors::FND_netProtocolError;
    }
    const auto body = client.body(error);
    return body && connected_ ? parseMessageData(body->view()) : Reply::Unreadable;
}

void VKTPHttpCsTransport::requestAnswered(const Holder& holder, Reply reply) {
    if (reply == Reply::SessionOver) return requestFailed(holder, JXFCommonErrors::FND_netProtocolError);
    if (!holder.message) {
        // Without the pause, a server that answers nonsense at once would be asked in a tight loop.
        return reply == Reply::Read ? establishGetChannel() : getRetry_.start(this, retryDelay);
    }
    finishPost(reply == Reply::Refused ? JXFCommonErrors::FND_netProtocolError : JXFCommonErrors::FND_none);
    sendNextMessage();
    if (!get_ && mainUserId_) establishGetChannel();
}

void VKTPHttpCsTransport::retryRequest(Holder& holder, const JXFError& error) {
    if (!connected_) return finishPost(error);  // only a message outlives its session
    if (++holder.retriesMade > allowedRetries) return requestFailed(holder, error);
    if (holder.message && logger_ && logger_->isDebugEnabled()) {
        JXF_LOG_WARN(logger_, "Problems sending message %s, retrying in %d ms", kindOf(*holder.message).c_str(),
                     static_cast<int>(retryDelay.count()));
    }
    (holder.message ? postRetry_ : getRetry_).start(this, retryDelay);
}

// The try goes on, since a late success still calls off the retry.
void VKTPHttpCsTransport::timeOut(Holder& holder) {
    holder.timedOut = true;
    retryRequest(holder, VKTP_NetworkFailure);
}

void VKTPHttpCsTransport::requestFailed(const Holder& holder, const JXFError& error) {
    if (holder.message) finishPost(error);
    disconnect();
}

void VKTPHttpCsTransport::finishPost(const JXFError& error) {
    const VKTPMessagePtr message = resetRequestState();
    if (!error.failed()) {
        JXF_LOG_DEBUG(logger_, "Succeeded in sending message %s", kindOf(*message).c_str());
        tellOutcome(VTE_SendSucceeded, message);
        return;
    }
    if (logger_ && logger_->isDebugEnabled())
        JXF_LOG_WARN(logger_, "Failed to send message %s, notifying the client", kindOf(*message).c_str());
    tellOutcome(VTE_SendFailed, jxfMake<MessageFailureInfo>(message, error));
}

/// Frees the POST channel, and gives the message that it carried.
VKTPMessagePtr VKTPHttpCsTransport::resetRequestState() {
    messageTimeout_.stop();
    postRetry_.stop();
    return std::exchange(post_, std::nullopt)->message;
}

void VKTPHttpCsTransport::renewUnansweredPoll() {
    JXF_LOG_WARN(logger_, "The long poll has had no answer for %d s; replacing it",
                 static_cast<int>(longPollDeadline.count()));
    establishGetChannel();
}
