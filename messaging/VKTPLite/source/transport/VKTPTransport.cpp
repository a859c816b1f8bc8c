#include "vktp/VKTPTransport.h"

#include "codec/VKTPWireFormat.h"
#include "support/VKTPLogging.h"

const char* const ITransport::VTE_Connect = "ITransport::VTE_Connect";
const char* const ITransport::VTE_ConnectionFailed = "ITransport::VTE_ConnectionFailed";
const char* const ITransport::VTE_Disconnect = "ITransport::VTE_Disconnect";
const char* const ITransport::VTE_SendSucceeded = "ITransport::VTE_SendSucceeded";
const char* const ITransport::VTE_SendFailed = "ITransport::VTE_SendFailed";
const char* const ITransport::VTE_PacketReceived = "ITransport::VTE_PacketReceived";
const char* const ITransport::VTE_Error = "ITransport::VTE_Error";
const char* const ITransport::VTE_ConnectionFeedback = "ITransport::VTE_ConnectionFeedback";
const char* const ITransport::VTE_ResendMessage = "ITransport::VTE_ResendMessage";
const char* const ITransport::VTE_RetryQueueMessage = "ITransport::VTE_RetryQueueMessage";

namespace {

const char* const OutcomesEvent = "VKTPTransport::OutcomesEvent";

}  // namespace

void VKTPTransport::tellOutcome(const char* code, JXFSharedPtr<JXFObject> data) {
    untoldOutcomes_.emplace_back(code, std::move(data));
    if (untoldOutcomes_.size() == 1) postEvent(JXFWeakPtr<JXFEventListener>(this), OutcomesEvent);
}

void VKTPTransport::tellOutcomeNow(const char* code, JXFSharedPtr<JXFObject> data) {
    untoldOutcomes_.emplace_back(code, std::move(data));
    tellUntoldOutcomes();
}

bool VKTPTransport::tellsOutcomes(const JXFEvent& event) {
    if (event.eventCode() != OutcomesEvent) return false;
    tellUntoldOutcomes();
    return true;
}

void VKTPTransport::tellUntoldOutcomes() {
    // The listener may end the session, or let go of us, in the middle.
    const auto self = jxfRetain(this);
    while (!untoldOutcomes_.empty()) {
        auto [code, data] = std::move(untoldOutcomes_.front());
        untoldOutcomes_.pop_front();
        sendEvent(code, std::move(data), 0);
    }
}

void VKTPTransport::initLogger(const JXFSharedPtr<JXFLogLogger>& parent, const JXFStringPtr& name) {
    logger_ = childLogger(parent, std::string(loggingName()->view()) + (isBlank(name) ? "" : ":"), name);
}

bool VKTPTransport::sendMessage(const VKTPMessagePtr& message) {
    if (!isNetworkConnected()) {
        JXF_LOG_ERROR(logger_, "sendMessage(): Attempt to send message %s in disconected state",
                      kindOf(*message).c_str());
        return false;
    }
    JXF_LOG_DEBUG(logger_, "%s", message->printPacket(1)->c_str());
    return true;
}

JXFSharedPtr<JXFBuffer<char>> VKTPTransport::makeNetPacket(const JXFSharedPtr<const VKTPMessage>& message) {
    return message->makeNetPacket(headerByteOrder_, VKTPMessage::MAX_MESSAGE_SIZE);
}

void VKTPTransport::getStats(VKTPReceiveStats& totals) {
    for (std::size_t counter = 0; counter < stats_.size(); ++counter) totals[counter] += stats_[counter];
    clearStatCounters();
}

void VKTPTransport::countHeader() {
    ++stats_[VKTP_HeadersRead];
    packetGood_ = true;
}

void VKTPTransport::countComplaint(VKTPReceiveCounter complaint) {
    ++stats_[complaint];
    packetGood_ = false;
}

void VKTPTransport::logMessage(const char* prefix, const VKTPMessageHeader& header, std::string_view body) const {
    if (!logger_ || !logger_->isInfoEnabled()) return;
    using std::to_string;
    const std::string line = prefix + (" type = " + to_string(header.command)) +
                             ", status = " + to_string(header.status) + ", vendorId = " + to_string(header.vendorId) +
                             ", len = " + to_string(header.length) + ", data = ";
    const std::string blob = maskBody(body);
    logger_->info(JXFString::make(line), blob.data(), static_cast<int>(blob.size()));
}

void VKTPTransport::logMessage(const VKTPMessageHeader& header, std::string_view body, bool sent) const {
    logMessage(sent ? "Sent:" : "Recv:", header, body);
}

void VKTPTransport::logMessage(std::string_view packet, bool sent) const {
    if (packet.size() < VKTPMessage::s_headerSize) return;
    logMessage(readHeader(packet), packet.substr(VKTPMessage::s_headerSize), sent);
}
