/*
 * Manages the current server connection and turns transport events into calls on a weakly held
 * observer. connect creates a transport directly, while connectViaPortSelector may have a selector
 * find one first; both drop the previous connection through disconnect. An ended transport moves
 * to retiring_ and keeps this client as its listener until it owes no more outcomes, so the fate
 * of its last messages still reaches the observer. Incoming messages are passed on whole first,
 * and theme and address-book messages are then decoded as well.
 */
#include "service/VKTPClient.h"

#include "jxf/Events/JXFApplication.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPFields.h"
#include "support/VKTPLogging.h"
#include "vktp/VKTPErrors.h"

namespace {

constexpr std::string_view themeApplication = "BACKDROP";
/// Comes after whatever an ended connection had posted before its end.
const char* const RetireEvent = "VKTPClient::RetireEvent";

/// What a conversation-theme message is about; the protocol has two numbers for a change.
enum ThemeFlag { themeChanged = 0, themeRPC = 1, themeChangedAlso = 6 };

VKTPMessagePtr makeThemeMessage(const VKTPIdentity& sender, const VKTPIdentity& target, std::string_view text, int flag,
                                const JXFStringPtr& bkdId, int bkdFlag) {
    // Two flags travel in the message. VKTP_FLD_BKD_FLAG tells decodeTheme which observer call to
    // make, while VKTP_FLD_FLAG is an extra number that it reads only for themeRPC.
    auto message = makeRequest(OES_SEND_DATA_THRU, sender);
    appendUserWithCloud(*message, VKTP_FLD_TARGET_USER, target);
    message->appendField(VKTP_FLD_APPNAME, themeApplication);
    message->appendField(VKTP_FLD_MSG, text);
    message->appendFieldWithIntValue(VKTP_FLD_FLAG, flag);
    message->appendField(VKTP_FLD_BKD_ID, bkdId);
    message->appendFieldWithIntValue(VKTP_FLD_BKD_FLAG, bkdFlag);
    return message;
}

void decodeTheme(VKTPClientObserver& observer, const VKTPFields& fields) {
    // The command also serves other applications, so the application name decides whether the
    // message is about themes at all.
    if (fields.bytes(VKTP_FLD_APPNAME) != themeApplication) return;
    const auto sender = fields.userWithCloud(VKTP_FLD_SENDER);
    const auto target = fields.user(VKTP_FLD_TARGET_USER);
    if (!sender->hasUsername() || !target->hasUsername()) return;

    const auto bkdId = fields.textOrEmpty(VKTP_FLD_BKD_ID);
    const int bkdFlag = fields.number(VKTP_FLD_BKD_FLAG);
    // Flags 0 and 6 both lead to onReceiveBkdMessage, which gets the original number, and 1 leads
    // to the RPC call. Any other value, such as 3, is ignored.
    if (bkdFlag == themeChanged || bkdFlag == themeChangedAlso)
        observer.onReceiveBkdMessage(target, sender, bkdId, bkdFlag);
    else if (bkdFlag == themeRPC)
        observer.onReceiveBkd_RPCMessage(target, sender, bkdId, fields.number(VKTP_FLD_FLAG),
                                         fields.textOrEmpty(VKTP_FLD_MSG));
}

void decodeAddressBookChange(VKTPClientObserver& observer, const VKTPFields& fields) {
    const auto identity = fields.user(VKTP_FLD_TARGET_USER);
    // An empty field becomes -1 here, which marks a missing flag. A field that reads as -1 is
    // therefore not reported either.
    const int flag = fields.bytes(VKTP_FLD_FLAG).empty() ? -1 : fields.number(VKTP_FLD_FLAG);
    if (identity->hasUsername() && flag != -1)
        observer.onReceiveAddressBookChanged(identity, fields.textOrEmpty(VKTP_FLD_ALERT_DATA), flag);
}

void resend(VKTPClientObserver& observer, const ResendMessageInfo& request) {
    // Both identities are needed for the longer call; if either is missing, the observer gets the
    // message alone.
    if (request.senderIdentity() && request.recipientIdentity())
        observer.onResendMessage(request.message(), request.senderIdentity(), request.recipientIdentity());
    else
        observer.onResendMessage(request.message());
}

std::uint16_t portOf(const JXFConstStringPtr& connectionString) {
    JXFStringPtr host;
    std::uint16_t port = 0;
    JXFError error;
    JXFTCPConnection::parseConnectionString(connectionString, host, port, error);
    return error.failed() ? 0 : port;
}

}  // namespace

void VKTPClient::initLogger(const JXFSharedPtr<JXFLogLogger>& parent, const JXFStringPtr& name) {
    name_ = name;
    logger_ = childLogger(parent, "com.vktp.client:", name);
}

void VKTPClient::connect(const Configuration& configuration, const JXFConstStringPtr& server, int attempt,
                         JXFError& error) {
    // Checked before disconnect, so a call that comes with an error already set leaves the current
    // connection running.
    if (error.failed()) return;
    disconnect();

    // Port 0 leaves the port to the configuration, which knows the one that goes with the transport.
    transport_ = jxfMake<VKTPNetworkController>(instanceId_);
    transport_->initializeForServer(configuration, server, 0, false, logger_, attempt);
    transport_->initLogger(logger_, name_);
    transport_->setListener(this);
    JXF_LOG_INFO(logger_, "Attempting VKTP connection to %s.", utf8(transport_->connectionString()));
    // Worked out before the session begins, because the VTE_Connect event reports this stored port
    // to the observer. It is 0 if the connection string cannot be parsed.
    port_ = portOf(transport_->connectionString());
    transport_->beginSession(error);
}

void VKTPClient::connectViaPortSelector(const Configuration& configuration, const JXFConstStringPtr& server,
                                        JXFError& error) {
    if (error.failed()) return;
    // With the HTTP transport no ports are polled. connect does its own disconnect, so returning
    // ahead of the one below skips nothing.
    if (VKTPTransportConfigurator(configuration, logger_).useHttpTransport())
        return connect(configuration, server, 0, error);

    disconnect();
    portSelector_ = jxfMake<VKTPPortSelector>(configuration, server, this, instanceId_);
    portSelector_->initLogger(logger_, name_);
    portSelector_->pollPorts(error);
}

void VKTPClient::disconnect() {
    // One whose last outcome went to reliable messaging instead has nothing more to tell.
    releaseSettled();
    // The members are emptied before cancel and endSession run, so code called back from either
    // finds no current selector or transport, and a repeated disconnect does not end the same one
    // twice.
    if (const auto selector = std::exchange(portSelector_, nullptr)) selector->cancel();
    if (const auto transport = std::exchange(transport_, nullptr)) {
        // The messages that the end cancels are told of before the client stops listening: each has its outcome.
        // So are those that the transport had already confirmed, and the one that a request still carries.
        transport->endSession();
        retiring_.push_back(transport);
        // Posted with a weak reference, so the waiting event does not keep the client alive.
        // processEvent answers it by releasing the transports that have nothing left to report.
        JXFApplication::postEvent(JXFWeakPtr<JXFEventListener>(this), jxfMake<JXFEvent>(nullptr, RetireEvent));
    }
}

void VKTPClient::releaseSettled() {
    std::erase_if(retiring_, [](const JXFSharedPtr<VKTPNetworkController>& transport) {
        if (transport->owesOutcome()) return false;
        // Detached before the list lets go, since another holder may keep the transport alive
        // after that.
        transport->setListener(nullptr);
        return true;
    });
}

void VKTPClient::deliverPendingEvents() {
    if (transport_) transport_->deliverPendingEvents();
}

void VKTPClient::onPortSelected(const JXFSharedPtr<VKTPNetworkController>& transport, std::uint16_t port) {
    transport->setListener(this);
    transport_ = transport;
    // The selector supplies the port here, so port_ plays no part in this call.
    if (const auto observer = observer_.lock()) observer->onConnect(static_cast<short>(port));
}

void VKTPClient::onPortSelectionFailed(const JXFError& error) {
    if (const auto observer = observer_.lock()) observer->onConnectionError(error);
}

void VKTPClient::setCookies(const JXFStringPtr& tCookie, const JXFStringPtr& oCookie) {
    if (transport_) transport_->setCookies(tCookie, oCookie);
}

void VKTPClient::sendMessage(const VKTPMessagePtr& message) {
    // The local copy keeps the transport alive during the call, even if something in it leads to
    // disconnect and empties transport_.
    if (const auto transport = transport_) transport->sendMessage(message);
}

void VKTPClient::sendBkdMessage(const VKTPIdentityPtr& sender, const VKTPIdentityPtr& target, int bkdFlag,
                                const JXFStringPtr& bkdId) {
    // The single space and the 0 only fill their fields; decodeTheme reads neither for a plain
    // theme change.
    sendMessage(makeThemeMessage(*sender, *target, " ", 0, bkdId, bkdFlag));
}

void VKTPClient::sendBkdRPCMessage(const VKTPIdentityPtr& sender, const VKTPIdentityPtr& target,
                                   const JXFStringPtr& bkdId, int flag, const JXFStringPtr& message) {
    sendMessage(makeThemeMessage(*sender, *target, utf8(message), flag, bkdId, themeRPC));
}

void VKTPClient::processEvent(JXFSharedPtr<JXFEvent> event) {
    // Handled before the observer is looked up, so retired transports are released even when
    // nobody observes the client any more. The code is compared by address, which works because
    // the event was posted with this same constant.
    if (event->eventCode() == RetireEvent) return releaseSettled();
    const auto observer = observer_.lock();
    if (!observer) return;
    const char* const code = event->eventCode();
    const auto data = event->eventData();

    if (code == ITransport::VTE_PacketReceived) {
        if (const auto message = data.dynamicCast<VKTPMessage>()) processIncoming(*observer, message);
    } else if (code == ITransport::VTE_SendSucceeded) {
        // Each success or failure may be the last outcome that a retired transport owed, so the
        // list is cleared first and the observer told afterwards.
        releaseSettled();
        if (const auto message = data.dynamicCast<VKTPMessage>()) observer->onMessageSent(message);
    } else if (code == ITransport::VTE_SendFailed) {
        releaseSettled();
        if (const auto failure = data.dynamicCast<MessageFailureInfo>())
            observer->onMessageFailed(failure->data().first, failure->data().second);
    } else if (code == ITransport::VTE_ResendMessage) {
        if (const auto request = data.dynamicCast<ResendMessageInfo>()) resend(*observer, *request);
    } else if (code == ITransport::VTE_Connect) {
        observer->onConnect(static_cast<short>(port_));
    } else if (code == ITransport::VTE_Disconnect) {
        // A non-zero parameter is reported as a network failure, and 0 as the server having closed
        // the connection.
        observer->onDisconnect(event->eventParameter() != 0 ? VKTP_NetworkFailure : VKTP_ServerClosedConnection);
    } else if (code == ITransport::VTE_ConnectionFailed) {
        observer->onConnectionError(JXFCommonErrors::FND_netConnectionFailure);
    } else if (code == ITransport::VTE_ConnectionFeedback) {
        if (const auto name = data.dynamicCast<JXFString>())
            observer->onConnectionFeedback(name, event->eventParameter());
    }
}

void VKTPClient::processIncoming(VKTPClientObserver& observer, const VKTPMessagePtr& message) {
    JXF_LOG_DEBUG(logger_, "VKTPClient::Processing incoming %s", message->printPacket(0)->c_str());
    // Every incoming message goes out whole, including those that are decoded below, so an
    // observer hears of a theme or address-book change twice: first as a message, then as its own
    // call.
    observer.onReceiveMessage(message);

    const int status = message->getStatus();
    if (message->getCommand() == OES_SEND_DATA_THRU && status == OES_STATUS_NOTIFY)
        decodeTheme(observer, VKTPFields(*message));
    if (message->getCommand() == OES_ADDRESS_BOOK_CHANGED && (status == OES_STATUS_OK || status == OES_STATUS_NOTIFY))
        decodeAddressBookChange(observer, VKTPFields(*message));
}
