// The engine's settings, its conversations, and what it does when a session starts and ends.

#include "reliable/VKTPReliableMessagingEngine.h"

#include <algorithm>

#include "jxf/Util/JXFUtilities.h"
#include "support/VKTPText.h"
#include "vktp/VKTPLoginModule.h"

namespace {

// Keeps one conversation per pair of local and remote names and carries instant messages over a
// short loss of the session. Connection states drive it: going online or offline runs the connect
// or disconnect processing once per change, and the settings decide how long a gap still counts as
// short. On a disconnect, unacknowledged messages leave the conversations for the offline queue;
// the next logon sends that queue on or gives it up, depending on the user and the time elapsed.
// Conversations, settings and queue are shared without a lock, so calls belong on the service's
// run loop.
constexpr const char* startMarker = VKTPReliableLog::startMarker;
constexpr const char* stopMarker = VKTPReliableLog::stopMarker;

const char* nameOf(VKTP_ConnectionState state) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // state added later. The return after the switch serves a value outside the enum.
    switch (state) {
        case VKS_Offline: return "VKS_Offline";
        case VKS_Connecting: return "VKS_Connecting";
        case VKS_LoggingIn: return "VKS_LoggingIn";
        case VKS_Online: return "VKS_Online";
        case VKS_LoggingOff: return "VKS_LoggingOff";
    }
    return "unknown";
}

// A message that carries no sequence leaves no line, so these listings can be shorter than the
// item counts logged before them.
void logMsgSeqOf(const VKTPReliableLog& log, const char* indent, const VKTPMessage& message) {
    if (const auto msgSeq = msgSeqOf(message)) {
        JXF_LOG_INFO(log, "%smessage (%u/%u) msgSeq (0x%X;0x%X)", indent, message.getCommand(), message.getStatus(),
                     msgSeq->seqID, msgSeq->seqSession);
    }
}

}  // namespace

// The engine owns the host and calls it without a null check, so it must be given one.
VKTPReliableMessagingEngine::VKTPReliableMessagingEngine(std::unique_ptr<VKTPReliableMessagingHost> host)
    : host_(std::move(host)) {}

// The registry holds a shared pointer, so a registered engine gets here only after
// unregisterInstance has dropped that reference.
VKTPReliableMessagingEngine::~VKTPReliableMessagingEngine() {
    JXF_LOG_DEBUG(log_, "destruction of VKTPReliableMessaging");
}

// The logger is attached first, so that the settings change below is already logged to it. The
// user name passed in is not used: doConnectProcessing asks the host for it once the session is
// online. A configuration without settings leaves the current ones in force.
void VKTPReliableMessagingEngine::logon(const JXFStringPtr&) {
    log_.attachTo(host_->configuredLoggerName());
    setReliableMessagingSettings(host_->configuredSettings());
    log_.displayReliableMessagingSettings(settings_);
}

void VKTPReliableMessagingEngine::setReliableMessagingSettings(
    const JXFSharedPtr<VKTPReliableMessagingSettings>& settings) {
    if (!settings) return;
    // Switching the feature off can reach the observer, which may let go of the engine; this
    // reference keeps it alive until the method returns.
    const auto self = jxfRetain(this);
    JXF_LOG_INFO(log_, "(setReliableMessagingSettings) change settings for user %s", utf8(host_->userName()));
    JXF_LOG_DEBUG(log_, "(setReliableMessagingSettings) just receive new reliable messaging settings");
    log_.displayReliableMessagingSettings(settings_, settings.get());

    const unsigned oldLogoutTimeout = settings_.logOutTimeOut();
    // The check compares the wanted values with the old settings_, so it has to finish before they
    // are overwritten. The conversations get the result next, and enable comes last, so that
    // anything it sets off already runs under the new settings.
    settings_ = withoutRefusedChanges(*settings);
    log_.displayReliableMessagingSettings(settings_);
    JXF_LOG_DEBUG(log_, "(timerTqm) current logout timer is %d and the new logout timer is %d.", oldLogoutTimeout,
                  settings_.logOutTimeOut());
    setReliableMessagingInfoSettings();
    enable(settings_.enable());
}

// Works on a copy and puts back only the refused values; everything else that was asked for still
// takes effect.
VKTPReliableMessagingSettings VKTPReliableMessagingEngine::withoutRefusedChanges(
    VKTPReliableMessagingSettings wanted) const {
    // A receiver that gave up first would never let a resend close a gap.
    if (wanted.giveUpTimeOut() <= wanted.sendTimeOut()) {
        JXF_LOG_WARN(
            log_,
            "(setReliableMessagingSettings) the giveup timeout (%d) cannot be equal or less than resent timeout "
            "(%d)",
            wanted.giveUpTimeOut(), wanted.sendTimeOut());
        // Both timeouts go back together, because one new value beside one old value could break
        // the same rule. With 30 and 20 in force, a request for give-up 25 and resend 25 is
        // refused as equal, and 30 and 20 stay.
        wanted.giveUpTimeOut(settings_.giveUpTimeOut());
        wanted.sendTimeOut(settings_.sendTimeOut());
    }
    // Equal sizes are accepted, which gives a queue of one fixed size.
    if (wanted.minSizeReceiveQueue() > wanted.maxSizeReceiveQueue()) {
        JXF_LOG_WARN(
            log_,
            "(setReliableMessagingSettings) the minimum receive queue size (%d) cannot larger than the maximum "
            "receive queue size (%d).",
            wanted.minSizeReceiveQueue(), wanted.maxSizeReceiveQueue());
        wanted.minSizeReceiveQueue(settings_.minSizeReceiveQueue());
        wanted.maxSizeReceiveQueue(settings_.maxSizeReceiveQueue());
    }
    // The keys of the conversations depend on it.
    if (!pairs_.empty()) {
        JXF_LOG_WARN(log_, "(setReliableMessagingSettings) cannot change setting for case insensitive matching.");
        wanted.enableCaseInsensitiveMatching(settings_.enableCaseInsensitiveMatching());
    }
    return wanted;
}

void VKTPReliableMessagingEngine::setReliableMessagingInfoSettings() {
    if (pairs_.empty())
        JXF_LOG_DEBUG(log_, "(setReliableMessagingInfoSettings) the reliable messaging info map is empty.");
    for (const Pair& pair : pairs_.all()) {
        JXF_LOG_DEBUG(log_, "(setReliableMessagingInfoSettings) updating %s:%s settings:", pair->local(),
                      pair->remote());
        pair->setSettings(settings_);
    }
}

void VKTPReliableMessagingEngine::enable(bool enabled) {
    JXF_LOG_INFO(log_, "(enable) %s", startMarker);
    // True only for the step from on to off. Repeating "off", or switching on, leaves the offline
    // queue and the outboxes alone. The flag has already changed when the clean-up starts, so a
    // call that comes back into the engine sees the feature as off.
    const bool switchedOff = std::exchange(enabled_, enabled) && !enabled;
    JXF_LOG_INFO(log_, "(enable) reliable messaging feature is %s", enabled ? "enable" : "disable");
    if (switchedOff) {
        giveUpOfflineQueue("enable");
        // A snapshot is walked, not the table itself, as a call back into the engine may add or
        // remove conversations meanwhile.
        for (const Pair& pair : pairs_.snapshot()) {
            JXF_LOG_INFO(log_, "(enable) (%s:%s) %s", pair->local(), pair->remote(), startMarker);
            pair->displayContainers();
            pair->outbox().resetToDisable();
            pair->displayContainers();
            JXF_LOG_DEBUG(log_, "(enable) (%s:%s) %s", pair->local(), pair->remote(), stopMarker);
        }
    }
    JXF_LOG_INFO(log_, "(enable) %s", stopMarker);
}

std::string VKTPReliableMessagingEngine::nameForMatching(std::string_view name) const {
    // The setting means the opposite of its name, and stored configurations rely on that.
    if (settings_.enableCaseInsensitiveMatching()) return std::string(name);
    return std::string(JXFString::make(name)->toLowercase().view());
}

/// Empty when a name is missing, or nothing of it is left to match.
std::string VKTPReliableMessagingEngine::makePairKey(std::string_view local, std::string_view remote) const {
    if (local.empty() || remote.empty()) return {};
    const std::string localName = nameForMatching(local);
    const std::string remoteName = nameForMatching(remote);
    if (localName.empty() || remoteName.empty()) return {};
    // The local name comes first, so the two directions are different keys. With the setting off,
    // "Alice" and "Bob" give "alice:bob", the same as "ALICE" and "bob"; with it on, those are two
    // conversations.
    return localName + ':' + remoteName;
}

VKTPReliableMessagingEngine::Pair VKTPReliableMessagingEngine::findReliableMessagingInfo(std::string_view local,
                                                                                         std::string_view remote) {
    const std::string key = makePairKey(local, remote);
    return key.empty() ? nullptr : pairs_.find(key);
}

VKTPReliableMessagingEngine::Pair VKTPReliableMessagingEngine::getReliableMessagingInfo(std::string_view local,
                                                                                        std::string_view remote) {
    const std::string key = makePairKey(local, remote);
    if (key.empty()) return nullptr;
    if (Pair known = pairs_.find(key)) return known;

    auto pair = jxfMake<VKTPReliableMessagingInfo>(*this, nameForMatching(local), nameForMatching(remote));
    // The conversation gets its session id, connection and settings before it enters the table, so
    // no lookup can find it half prepared.
    pair->outbox().startSession(generateSessionId());
    pair->useAnyNotifierFrom(defaultNotifierID_, "getReliableMessagingInfo");
    pair->setSettings(settings_);
    // A message that waits for its turn to be written joins its conversation's outbox only then.
    const auto queued = [this](const Pair& candidate) {
        // Looks through the send queues of all connections, since the conversation's messages may
        // be queued on any of them. Forgetting it now would leave such an entry without the
        // conversation it was numbered in.
        return std::ranges::any_of(connections_, [&](const auto& connection) {
            return std::ranges::any_of(connection.second.sendQueue, [&](const VKTPSendEntry& entry) {
                return entry->sequenced && entry->localName == candidate->localName() &&
                       entry->remoteName == candidate->remoteName();
            });
        });
    };
    for (const Pair& forgotten : pairs_.add(key, pair, queued)) {
        JXF_LOG_DEBUG(log_, "(getReliableMessagingInfo) %s:%s forgotten, to make room for %s:%s", forgotten->local(),
                      forgotten->remote(), pair->local(), pair->remote());
        // Saves the figures this conversation has not reported yet; the next statistics report
        // starts from them.
        forgotten->statistics().drainStatistics(forgottenDeliveries_);
    }
    return pair;
}

/// The user, as names are matched, or one of the account's profiles.
bool VKTPReliableMessagingEngine::isLocalUser(std::string_view name) const {
    if (name.empty()) return false;
    const JXFStringPtr user = host_->userName();
    if (user && nameForMatching(user->view()) == nameForMatching(name)) return true;
    return host_->isMyProfile(VKTPIdentity::make(JXFString::make(name)));
}

std::uint32_t VKTPReliableMessagingEngine::generateSessionId() {
    for (;;) {
        const auto low = static_cast<std::uint32_t>(JXFPseudoRandom::rand());
        const auto high = static_cast<std::uint32_t>(JXFPseudoRandom::rand());
        // Two random numbers are combined, so 0x12 and 0x34 give 0x120034. The set remembers each
        // id for the engine's lifetime, and insert refuses one already used, in which case the
        // loop draws again.
        if (const auto [id, isNew] = usedSessionIds_.insert(high << 16 | low); isNew) return *id;
    }
}

void VKTPReliableMessagingEngine::setRMInfoWithNewSessionID() {
    JXF_LOG_INFO(log_, "(doConnectProcessing) need to generate a session ID.");
    for (const Pair& pair : pairs_.all()) {
        JXF_LOG_INFO(log_, "(setRMInfoWithNewSessionID) updating %s:%s settings:", pair->local(), pair->remote());
        // Each conversation draws its own id; they do not share one for the logon.
        pair->outbox().startSession(generateSessionId());
    }
}

bool VKTPReliableMessagingEngine::isReliableMessagingCapable(const std::string& name, int cloud) const {
    if (cloud != 0) return false;
    // Asked at least once for each message, nearly always about the peer of the one before: its identity is made,
    // and its text converted for the comparisons, once.
    if (!lastPeerAsked_ || !lastPeerAsked_->username() || lastPeerAsked_->username()->view() != name)
        lastPeerAsked_ = VKTPIdentity::make(name.c_str(), cloud);
    const auto* tracked = presence_.findTrackedUser(*lastPeerAsked_);
    // The peer must be tracked, must announce the capability and must be a buddy. The buddy
    // question goes to the host, so it is asked last.
    return tracked && (tracked->capabilityMatrix & VKTPLoginModule::reliableMessagingCapability) != 0 &&
           host_->isBuddy(lastPeerAsked_);
}

bool VKTPReliableMessagingEngine::isBuddyOnline(const VKTPIdentityPtr& user) {
    if (!user || !host_->isBuddy(user)) {
        JXF_LOG_DEBUG(log_, "(isBuddyOnline) the remote user is not a buddy");
        return false;
    }
    const auto* tracked = presence_.findTrackedUser(*user);
    if (!tracked) return false;
    if (!tracked->inPalaver) JXF_LOG_DEBUG(log_, "(isBuddyOnline) the palaver flag is not set.");
    if (!tracked->isOnline) JXF_LOG_DEBUG(log_, "(isBuddyOnline) buddy is not online.");

    const bool isOnline = tracked->inPalaver && tracked->isOnline;
    JXF_LOG_DEBUG(log_, "%s", isOnline ? "(isBuddyOnline) buddy is online." : "(isBuddyOnline) buddy is not online.");
    return isOnline;
}

unsigned VKTPReliableMessagingEngine::trackedSessionId(const VKTPIdentityPtr& user) {
    const auto* tracked = user ? presence_.findTrackedUser(*user) : nullptr;
    // Less strict than isBuddyOnline: neither the buddy list nor the palaver flag is consulted.
    return tracked && tracked->isOnline ? tracked->sessionId : 0;
}

void VKTPReliableMessagingEngine::notifyObserver(VKTP_RMNotificationType type, const VKTPMessagePtr& message) {
    // The observer is held only for this call; once it is gone, the notification is dropped. The
    // message must not be null.
    if (const auto observer = observer_.lock()) observer->onRMNotification(type, message, message->getMsgIdentifier());
}

void VKTPReliableMessagingEngine::connectionStateChanged(VKTP_ConnectionState state) {
    const auto self = jxfRetain(this);
    JXF_LOG_INFO(log_, "(connectionStateChanged) %s state.", nameOf(state));
    // Presence belongs to one session. It is cleared before the disconnect processing and again
    // when a logon begins, so nothing reported earlier counts in the new session.
    if (state == VKS_Offline || state == VKS_LoggingIn) presence_.clear();
    if (state == VKS_Online) connected(true);
    if (state == VKS_Offline) {
        connected(false);
        // Follows the disconnect processing, so what that adds to the figures is cleared too.
        // Figures nobody fetched before this point are lost.
        resetStatistics();
        lastLogoffTime_ = JXFClock::now();
    }
}

void VKTPReliableMessagingEngine::connected(bool loggedIn) {
    // A repeated state stops here, so a second offline report does not empty the conversations
    // again.
    if (std::exchange(loggedIn_, loggedIn) == loggedIn) return;
    if (loggedIn) {
        JXF_LOG_INFO(log_, "(connected) user is login");
        doConnectProcessing();
    } else {
        JXF_LOG_INFO(log_, "(connected) user is not login");
        doDisconnectProcessing();
    }
}

void VKTPReliableMessagingEngine::doConnectProcessing() {
    JXF_LOG_INFO(log_, "(doConnectProcessing) %s", startMarker);
    // The name is replaced only at a logon and so survives the offline time, which is what makes
    // the comparison with the previous user possible.
    const JXFStringPtr previousLoginUser = std::exchange(currentLoginUser_, JXFString::make(host_->userName()));
    const bool isSameUser = previousLoginUser && *previousLoginUser == *currentLoginUser_;
    const unsigned logoutTimeout = settings_.logOutTimeOut();

    if (!lastLogoffTime_) {
        // With a timeout of 30 seconds, a return after 29 resumes and one after exactly 30 gives
        // the queue up.
        JXF_LOG_INFO(log_, "(doConnectProcessing) this is the first time connecting.");
    } else if (JXFClock::now() - *lastLogoffTime_ < std::chrono::seconds(logoutTimeout)) {
        JXF_LOG_INFO(
            log_, "(doConnectProcessing) the previous login time and the current login time is less than %d seconds.",
            logoutTimeout);
        resumeQuickly(isSameUser);
    } else {
        JXF_LOG_INFO(
            log_,
            "(doConnectProcessing) the previous login time and the current login time is greater than or equal "
            "to %d seconds.",
            logoutTimeout);
        giveUpOfflineQueue("doConnectProcessing");
    }
    // Another user must not continue the old conversations or their sessions. At the very first
    // logon there is no previous user either, but conversations made before it are kept and only
    // get new session ids. For the same user this step changes nothing, however long the gap was.
    if (!isSameUser) {
        if (lastLogoffTime_) pairs_.clear();
        setRMInfoWithNewSessionID();
    }
    JXF_LOG_INFO(log_, "(doConnectProcessing) %s", stopMarker);
}

void VKTPReliableMessagingEngine::resumeQuickly(bool isSameUser) {
    // Comes before the check for an empty queue, because the timer is also set when nothing waits.
    stopTimerTqm();
    JXF_LOG_INFO(log_, "(doConnectProcessing) current and previous login user are %s.",
                 isSameUser ? "the same" : "not the same");
    if (offlineQueue_.empty()) return;
    if (isSameUser) {
        JXF_LOG_INFO(log_, "(doConnectProcessing) send %zu item(s) from the offline queue to main notifier.",
                     offlineQueue_.size());
        moveOfflineToDefaultNotifier();
    } else {
        JXF_LOG_INFO(log_, "(doConnectProcessing) %zu item(s) from the offline queue from the previous user.",
                     offlineQueue_.size());
        giveUpOfflineQueue("doConnectProcessing");
    }
}

void VKTPReliableMessagingEngine::doDisconnectProcessing() {
    JXF_LOG_INFO(log_, "(doDisconnectProcessing) %s", startMarker);
    displayAllContainers();
    // What a closing connection has handed back is younger than what it had written.
    const auto handedBack = std::exchange(offlineQueue_, {});
    for (const Pair& pair : pairs_.snapshot()) {
        // The waiting messages must be fetched before resetInfo clears the conversation's state.
        moveWaitingToOffline(*pair);
        pair->resetInfo();
    }
    for (const VKTPMessagePtr& message : handedBack) keepOffline(message);
    removeAllNotifiers();

    if (!offlineQueue_.empty()) {
        JXF_LOG_INFO(log_, "(doDisconnectProcessing) offline queue content:");
        for (const VKTPMessagePtr& message : offlineQueue_) logMsgSeqOf(log_, " ", *message);
    }
    // Also when nothing waits yet: what the application sends while offline waits no longer than the rest.
    setTimerTqm();
    JXF_LOG_INFO(log_, "(doDisconnectProcessing) %s", stopMarker);
}

void VKTPReliableMessagingEngine::moveWaitingToOffline(VKTPReliableMessagingInfo& pair) {
    const VKTPSendEntries waiting = pair.outbox().getAllItemsFromWaiting();
    if (waiting.empty()) return;
    JXF_LOG_INFO(
        log_,
        "(doDisconnectProcessing) %s:%s has %zu item(s) in the waiting ACK queue.  Those messages will be move "
        "to offline queue.",
        pair.local(), pair.remote(), waiting.size());
    JXF_LOG_INFO(log_, "(doDisconnectProcessing) waiting ACK queue content:");
    for (const VKTPSendEntry& entry : waiting) {
        logMsgSeqOf(log_, "  ", *entry->message);
        // Only the message is kept; its send entry, tied to the connection that is going away, is
        // not.
        keepOffline(entry->message);
    }
}

JXFSharedPtr<VKTPReliableMessagingStats> VKTPReliableMessagingEngine::getReliableMessagingStats() {
    // Starts from the figures of forgotten conversations and empties that store, so they are
    // counted in one report only.
    VKTPDeliveryFigures deliveries = std::exchange(forgottenDeliveries_, {});
    for (const Pair& pair : pairs_.all()) pair->statistics().drainStatistics(deliveries);
    for (const auto& [id, connection] : connections_) {
        if (const Notifier notifier = connection.notifier.lock()) notifier->getStats(figures_.transport);
    }
    auto report = makeStatisticsReport(figures_, deliveries, log_);
    // These two start again for the next report. Whatever else figures_ holds is not cleared here,
    // but in resetStatistics.
    figures_.ackErrors = {};
    figures_.transport = {};
    return report;
}

void VKTPReliableMessagingEngine::resetStatistics() {
    for (const Pair& pair : pairs_.all()) pair->statistics().resetCounters();
    figures_ = {};
    forgottenDeliveries_ = {};
}

void VKTPReliableMessagingEngine::displayAllContainers() const {
    // Spares the walk over all containers when its lines would not be written.
    if (!log_.isEnabledFor(JXFLogLevel::Debug)) return;
    JXF_LOG_DEBUG(log_, "(displayAllContainers) start");
    displayNotiferMap();
    displaySendQueueMap();
    if (pairs_.empty()) JXF_LOG_DEBUG(log_, "(displayReliableMessagingInfo) the map is empty");
    for (const Pair& pair : pairs_.all()) {
        JXF_LOG_DEBUG(log_, "(displayReliableMessagingInfo) (%s:%s) %s", pair->local(), pair->remote(), startMarker);
        pair->displayContainers();
        JXF_LOG_DEBUG(log_, "(displayReliableMessagingInfo) (%s:%s) %s", pair->local(), pair->remote(), stopMarker);
    }
    JXF_LOG_DEBUG(log_, "(displayAllContainers) finish");
}
