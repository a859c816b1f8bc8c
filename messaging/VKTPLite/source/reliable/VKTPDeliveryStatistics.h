#pragma once

#include <array>
#include <map>
#include <vector>

#include "reliable/VKTPMsgSeq.h"
#include "reliable/VKTPReliableLog.h"
#include "vktp/VKTPTransport.h"

/// Every figure is kept four times: for direct or server connections, and for first transmissions or resends.
template <class Figures>
class VKTPByRoute {
public:
    Figures& at(bool isP2P, bool isResend) { return figures_[isP2P][isResend]; }
    const Figures& at(bool isP2P, bool isResend) const { return figures_[isP2P][isResend]; }

    void operator+=(const VKTPByRoute& other) {
        for (const bool isP2P : {false, true}) {
            for (const bool isResend : {false, true}) at(isP2P, isResend) += other.at(isP2P, isResend);
        }
    }

private:
    Figures figures_[2][2] = {};
};

/// What became of the copies of messages that were sent.
struct VKTPSentFigures {
    /// Buckets 1 to 7 are ranges of the time until the acknowledgement.
    static constexpr unsigned timedBuckets = 7;
    static constexpr unsigned tooLateOrNever = 8;
    static constexpr unsigned otherCopyAnswered = 9;

    void operator+=(const VKTPSentFigures& other);

    std::array<unsigned, otherCopyAnswered> buckets{};
    /// Of the copies in the timed buckets.
    JXFClock::duration totalLatency{};
};

/// Received messages or acknowledgements: those that were news, and those that were not.
struct VKTPReceivedFigures {
    void operator+=(const VKTPReceivedFigures& other);

    unsigned first = 0;
    unsigned repeated = 0;
};

struct VKTPDeliveryFigures {
    VKTPByRoute<VKTPSentFigures> sent;
    VKTPByRoute<VKTPReceivedFigures> received;
    VKTPByRoute<VKTPReceivedFigures> acknowledgements;
};

/// One conversation's statistics. Only copies that still await their acknowledgement have a record of their own, so
/// the size does not depend on how seldom the application asks for the figures.
class VKTPDeliveryStatistics {
public:
    /// The time-outs of `settings` bound the latency buckets.
    explicit VKTPDeliveryStatistics(const VKTPReliableMessagingSettings& settings) : settings_(settings) {}

    void recordSend(VKTPMsgSeq msgSeq, unsigned resendCount, bool isP2P);
    /// Settles every copy of the message. Without a count, the acknowledgement answers the latest copy.
    void recordAck(VKTPMsgSeq msgSeq, std::optional<unsigned> resendCount, bool isP2P);
    /// Settles every copy of a message that will get no acknowledgement.
    void recordGiveUp(VKTPMsgSeq msgSeq, unsigned bucket);
    void recordReceive(VKTPMsgSeq msgSeq, unsigned resendCount, bool isP2P);

    /// Adds the settled figures to `totals` and starts over.
    void drainStatistics(VKTPDeliveryFigures& totals);
    /// Forgets the settled sends and the acknowledgements, but not what was received.
    void resetCounters();
    void forgetUnsettledSends() { unsettled_.clear(); }

private:
    struct Copy {
        unsigned resendCount;
        bool isP2P;
        JXFClock::time_point sendTime;
    };

    unsigned lookupLatencyBucket(JXFClock::duration latency) const;
    void settle(const Copy& copy, unsigned bucket, JXFClock::duration latency = {});
    bool markAsSeen(VKTPMsgSeq msgSeq);

    const VKTPReliableMessagingSettings& settings_;
    VKTPDeliveryFigures figures_;
    std::map<VKTPMsgSeq, std::vector<Copy>> unsettled_;
    /// The messages received, as runs of consecutive numbers: from the first of each to its last.
    std::map<std::uint64_t, std::uint64_t> seen_;
};

/// What an engine counts outside its conversations.
struct VKTPEngineFigures {
    struct AckErrors {
        unsigned malformed = 0;
        unsigned badSeqID = 0;
        unsigned badSeqSession = 0;
    };
    /// Instant messages without acknowledgement.
    struct NormalMessages {
        void count(bool isP2P) { ++(isP2P ? p2p : server); }

        unsigned p2p = 0;
        unsigned server = 0;
    };

    NormalMessages sent;
    NormalMessages received;
    VKTPByRoute<AckErrors> ackErrors;
    VKTPReceiveStats transport{};
};

/// The figures as the application gets them; they are logged as well.
JXFSharedPtr<VKTPReliableMessagingStats> makeStatisticsReport(const VKTPEngineFigures& engine,
                                                              const VKTPDeliveryFigures& deliveries,
                                                              const VKTPReliableLog& log);
