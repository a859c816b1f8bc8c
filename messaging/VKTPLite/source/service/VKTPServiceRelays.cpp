#include "service/VKTPServiceRelays.h"

#include <algorithm>

#include "jxf/Events/JXFApplication.h"

namespace {

const char* const SendEvent = "VKTPService::SendEvent";

VKTPIdentityPtr cloneOf(const VKTPIdentityPtr& identity) { return identity ? identity->clone() : nullptr; }

}  // namespace

const char* const VKTPService_EventRelay::LogonTimer = "VKTPService::LogonTimer";

void ServiceAccess::addMessageFilter(JXFSharedPtr<IVKTPMessageFilter> filter) {
    if (!filter || service_.expired()) return;
    const std::lock_guard lock(mutex_);
    auto grown = std::make_shared<Filters>(*filters_);
    grown->push_back(std::move(filter));
    filters_ = std::move(grown);
}

void ServiceAccess::deliverMessage(VKTPMessagePtr message) {
    if (const auto service = service_.lock()) service->onReceiveMessage(std::move(message));
}

void ServiceAccess::deliverMessageSent(VKTPMessagePtr message) {
    if (const auto service = service_.lock(); service && message) service->onMessageSent(std::move(message));
}

bool ServiceAccess::passesFilters(const VKTPMessagePtr& message) const {
    const auto filters = copy(filters_);
    return std::ranges::all_of(*filters, [&](const auto& filter) { return filter->filterMessage(message); });
}

void VKTPService_EventRelay::carryOver(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                                       const VKTPIdentityPtr& recipient) {
    // The caller may go on using its identities.
    const auto request = jxfMake<ResendMessageInfo>(message, cloneOf(sender), cloneOf(recipient));
    JXFApplication::postEvent(JXFWeakPtr<JXFEventListener>(this), jxfMake<JXFEvent>(nullptr, SendEvent, request, 0));
}

void VKTPService_EventRelay::cleanUpTimers() {
    ping.timer.stop();
    keepAlive.timer.stop();
    logoffTimer.stop();
    logonTimer.stop();
}

void VKTPService_EventRelay::processEvent(JXFSharedPtr<JXFEvent> event) {
    const auto service = service_.lock();
    if (!service) return;
    service->ownThread_ = std::this_thread::get_id();

    if (event->eventCode() == SendEvent) {
        const auto request = event->eventData().dynamicCast<ResendMessageInfo>();
        service->sendMessage(request->message(), request->senderIdentity(), request->recipientIdentity());
    } else if (logoffTimer.fired(*event)) {
        service->onLogoffTimer();
    } else if (logonTimer.fired(*event)) {
        service->onLogonTimeout();
    } else if (service->isConnected()) {
        if (ping.timer.fired(*event)) service->sendPing();
        if (keepAlive.timer.fired(*event)) service->sendKeepAlive();
    }
}

void VKTPService_EventRelay::onNewUser() {
    if (const auto service = service_.lock()) service->observers_.notify(&VKTPServiceObserver::onNewUser);
}
