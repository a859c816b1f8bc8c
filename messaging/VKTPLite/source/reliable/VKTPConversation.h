#pragma once

#include <string>

#include "jxf/Events/JXFEvent.h"
#include "reliable/VKTPDeliveryStatistics.h"
#include "support/VKTPTimer.h"

class VKTPReliableMessagingEngine;

/// What the sending and the receiving half of a conversation share.
struct VKTPConversation {
    const char* local() const { return localName.c_str(); }
    const char* remote() const { return remoteName.c_str(); }
    /// Log lines give times in seconds since the conversation began.
    double ageAt(JXFClock::time_point time) const { return inSeconds(time - creationTime); }

    /// Starts a one-shot timer that fires no earlier than `deadline`, and returns its interval in seconds.
    double startTimer(VKTPTimer& timer, JXFClock::time_point deadline) const {
        // Timers drop fractions of a millisecond, and one that came early would find nothing due.
        const auto interval = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(deadline - JXFClock::now(), JXFClock::duration::zero()));
        timer.start(timerListener, interval);
        return inSeconds(interval);
    }

    VKTPReliableMessagingEngine& engine;
    const VKTPReliableLog& log;
    const JXFWeakPtr<JXFEventListener> timerListener;
    const std::string localName;
    const std::string remoteName;

    JXFClock::time_point creationTime = JXFClock::now();
    VKTPReliableMessagingSettings settings{};
    VKTPDeliveryStatistics statistics{settings};

    /// The connection on which the remote user was last heard.
    unsigned currentNotifierID = 0;
    /// False once the remote user has gone back from a direct connection to the server.
    bool useAnyNotifier = true;
};
