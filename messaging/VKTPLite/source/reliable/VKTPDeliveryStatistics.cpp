/*
 * Counts what became of each sent copy, which received messages and acknowledgements were new, and
 * turns the totals into a logged report. A sent copy waits in unsettled_ until recordAck or
 * recordGiveUp takes out its whole message and settle puts each copy into one bucket. Received
 * messages are checked against seen_, a map of runs of consecutive numbers. drainStatistics moves
 * the settled figures into totals that makeStatisticsReport then formats, while copies still
 * waiting stay behind and count in a later period.
 */
#include "reliable/VKTPDeliveryStatistics.h"

#include <algorithm>
#include <numeric>

namespace {

/// Each lost message starts a new run. Beyond this many, a repeat of a very old message counts as a first one.
constexpr std::size_t mostRuns = 256;

// The numbers 3, 0 and 1 give "3,0,1". An empty range gives an empty text.
template <class Numbers>
std::string joined(const Numbers& numbers) {
    std::string text;
    for (const unsigned number : numbers) text.append(text.empty() ? "" : ",").append(std::to_string(number));
    return text;
}

// Gives the number of settled copies, their average latency in seconds, then the nine buckets.
// With 2 copies in bucket 1, 1 in bucket 9 and 0.6 s of total latency, the count is 3 and the
// average 0.3.
JXFStringPtr sentText(const VKTPSentFigures& sent) {
    const auto& buckets = sent.buckets;
    // Only timed copies added to totalLatency, so the average divides by these alone, and it is 0
    // when there are none.
    const unsigned timed = std::accumulate(buckets.begin(), buckets.begin() + VKTPSentFigures::timedBuckets, 0U);
    JXFStringPtr text = JXFString::make(std::accumulate(buckets.begin(), buckets.end(), 0U));
    text->append(",").append(JXFString::make(timed == 0 ? 0.0 : inSeconds(sent.totalLatency) / timed));
    text->append(",").append(joined(buckets).c_str());
    return text;
}

// The arguments must stay in the order of the placeholders. Each text is dereferenced, so the
// report has to be complete before this is called.
void logReport(const VKTPReliableMessagingStats& stats, const VKTPReliableLog& log) {
    JXF_LOG_INFO(log,
                 "(getReliableMessagingStats) SENT_NMSG_P2P=%s, SENT_NMSG_SERVER=%s, SENT_RMSG_P2P_ORIG=%s, "
                 "SENT_RMSG_P2P_RESEND=%s, SENT_RMSG_SERVER_ORIG=%s, SENT_RMSG_SERVER_RESEND=%s, RECV_ERRORS=%s, "
                 "RCVD_NMSG_P2P=%s, RCVD_NMSG_SERVER=%s, RCVD_RMSG_P2P_ORIG=%s, RCVD_RMSG_P2P_RESEND=%s, "
                 "RCVD_RMSG_SERVER_ORIG=%s, RCVD_RMSG_SERVER_RESEND=%s, RCVD_ACK_P2P_ORIG=%s, RCVD_ACK_P2P_RESEND=%s, "
                 "RCVD_ACK_SERVER_ORIG=%s and RCVD_ACK_SERVER_RESEND=%s",
                 stats.sentNMsgP2P()->c_str(), stats.sendNMsgServer()->c_str(), stats.sendRMsgP2POrig()->c_str(),
                 stats.sendRMsgP2PResend()->c_str(), stats.sendRMsgServerOrig()->c_str(),
                 stats.sendRMsgServerResend()->c_str(), stats.rcvdErrors()->c_str(), stats.rcvdNMsgP2P()->c_str(),
                 stats.rcvdNMsgServer()->c_str(), stats.rcvdRMsgP2POrig()->c_str(), stats.rcvdRMsgP2PResend()->c_str(),
                 stats.rcvdRMsgServerOrig()->c_str(), stats.rcvdRMsgServerResend()->c_str(),
                 stats.rcvdAckP2POrig()->c_str(), stats.rcvdAckP2PResend()->c_str(), stats.rcvdAckServerOrig()->c_str(),
                 stats.rcvdAckServerResend()->c_str());
}

}  // namespace

void VKTPSentFigures::operator+=(const VKTPSentFigures& other) {
    std::ranges::transform(buckets, other.buckets, buckets.begin(), std::plus());
    totalLatency += other.totalLatency;
}

void VKTPReceivedFigures::operator+=(const VKTPReceivedFigures& other) {
    first += other.first;
    repeated += other.repeated;
}

// A second record with the same resend count is ignored, so the first send time stands. A new
// entry gets its copy at once, which is why no list in unsettled_ is empty.
void VKTPDeliveryStatistics::recordSend(VKTPMsgSeq msgSeq, unsigned resendCount, bool isP2P) {
    std::vector<Copy>& copies = unsettled_[msgSeq];
    if (std::ranges::find(copies, resendCount, &Copy::resendCount) == copies.end())
        copies.push_back({resendCount, isP2P, JXFClock::now()});
}

void VKTPDeliveryStatistics::recordAck(VKTPMsgSeq msgSeq, std::optional<unsigned> resendCount, bool isP2P) {
    // Taking the record out makes any further acknowledgement of this message count as repeated,
    // as does one that arrives after recordGiveUp.
    const auto record = unsettled_.extract(msgSeq);
    if (!record) {
        // An empty optional compares as less than 0U, so an acknowledgement without a count goes
        // to the original figures here.
        ++figures_.acknowledgements.at(isP2P, resendCount > 0U).repeated;
        return;
    }
    const std::vector<Copy>& copies = record.mapped();
    // The maximum needs at least one copy, which recordSend guarantees. With copies 0, 1 and 2 and
    // no count given, copy 2 is the one answered.
    const unsigned answered = resendCount.value_or(std::ranges::max(copies, {}, &Copy::resendCount).resendCount);
    ++figures_.acknowledgements.at(isP2P, answered > 0).first;
    // Say copy 0 left at 0 s, copy 1 at 10 s, and copy 1 is acknowledged at 10.3 s: copy 1 goes to
    // bucket 1 and copy 0 to bucket 9. A count that matches no copy puts them all in bucket 9.
    for (const Copy& copy : copies) {
        const JXFClock::duration latency = JXFClock::now() - copy.sendTime;
        const bool isAnswered = copy.resendCount == answered;
        settle(copy, isAnswered ? lookupLatencyBucket(latency) : VKTPSentFigures::otherCopyAnswered, latency);
    }
}

// The bucket is numbered from 1, as settle subtracts 1 to index. An unknown message changes
// nothing.
void VKTPDeliveryStatistics::recordGiveUp(VKTPMsgSeq msgSeq, unsigned bucket) {
    if (const auto record = unsettled_.extract(msgSeq)) {
        for (const Copy& copy : record.mapped()) settle(copy, bucket);
    }
}

void VKTPDeliveryStatistics::recordReceive(VKTPMsgSeq msgSeq, unsigned resendCount, bool isP2P) {
    // The route and resend flag choose the cell, but seen_ knows only the message number. A resend
    // whose original got lost is therefore a first receipt among the resends.
    VKTPReceivedFigures& received = figures_.received.at(isP2P, resendCount > 0);
    ++(markAsSeen(msgSeq) ? received.first : received.repeated);
}

void VKTPDeliveryStatistics::drainStatistics(VKTPDeliveryFigures& totals) {
    totals.sent += figures_.sent;
    totals.received += figures_.received;
    totals.acknowledgements += figures_.acknowledgements;
    figures_ = {};
    // After this, a repeat of a message from before the drain counts as a first one.
    seen_.clear();
}

// Copies in unsettled_ stay, and settle into the fresh figures later.
void VKTPDeliveryStatistics::resetCounters() {
    figures_.sent = {};
    figures_.acknowledgements = {};
}

unsigned VKTPDeliveryStatistics::lookupLatencyBucket(JXFClock::duration latency) const {
    const double resend = settings_.sendTimeOut();
    const std::pair<double, double> latencyBuckets[VKTPSentFigures::timedBuckets] = {
        {0, 0.5},
        {0.5, 1},
        {1, 2},
        {2, 4},
        {4, resend},
        {resend, 2 * resend},
        {2 * resend, 2 * resend + settings_.uiRetriesTimeOut()},
    };
    // Both ends of a range are included and the first match wins, so exactly 0.5 s is bucket 1. If
    // the resend time is below 4 s, the fifth range is empty and the later ones cover its times.
    const auto bucket = std::ranges::find_if(latencyBuckets, [seconds = inSeconds(latency)](const auto& range) {
        return range.first <= seconds && seconds <= range.second;
    });
    // With no match, bucket is the end of the array, and 7 + 1 gives tooLateOrNever.
    return static_cast<unsigned>(bucket - latencyBuckets) + 1;
}

void VKTPDeliveryStatistics::settle(const Copy& copy, unsigned bucket, JXFClock::duration latency) {
    // The copy's own route and resend count choose the cell, not those of the acknowledgement.
    VKTPSentFigures& sent = figures_.sent.at(copy.isP2P, copy.resendCount > 0);
    ++sent.buckets[bucket - 1];
    if (bucket <= VKTPSentFigures::timedBuckets) sent.totalLatency += latency;
}

/// False when it had been seen before.
bool VKTPDeliveryStatistics::markAsSeen(VKTPMsgSeq msgSeq) {
    // With the session in the upper half, consecutive IDs of one session are consecutive numbers:
    // session 2, ID 5 becomes 0x200000005.
    const std::uint64_t number = std::uint64_t{msgSeq.seqSession} << 32 | msgSeq.seqID;
    const auto next = seen_.upper_bound(number);
    // The last run that starts at or before the number is the only one that can contain it or end
    // just before it.
    auto run = next == seen_.begin() ? seen_.end() : std::prev(next);
    if (run != seen_.end() && number <= run->second) return false;

    if (run == seen_.end() || run->second + 1 != number) run = seen_.emplace_hint(next, number, number);
    run->second = number;
    // The number may close a gap. With runs 1-3 and 5-7, 4 extends the first to 1-4, which then
    // takes over 5-7 and becomes 1-7.
    if (next != seen_.end() && next->first == number + 1) {
        run->second = next->second;
        seen_.erase(next);
    }
    // One call adds at most one run, so one removal is enough. The lowest goes, unless it was just
    // changed; then the highest goes.
    if (seen_.size() > mostRuns) seen_.erase(run == seen_.begin() ? std::prev(seen_.end()) : seen_.begin());
    return true;
}

JXFSharedPtr<VKTPReliableMessagingStats> makeStatisticsReport(const VKTPEngineFigures& engine,
                                                              const VKTPDeliveryFigures& deliveries,
                                                              const VKTPReliableLog& log) {
    constexpr bool p2p = true, server = false, resend = true, original = false;
    const auto receivedText = [&](bool isP2P, bool isResend) {
        const VKTPReceivedFigures& messages = deliveries.received.at(isP2P, isResend);
        return JXFString::make(joined(std::array{messages.first, messages.repeated}));
    };
    // Two counts come from the conversations and three from the engine: 4 first, 1 repeated and 1
    // malformed give "4,1,1,0,0".
    const auto ackText = [&](bool isP2P, bool isResend) {
        const VKTPReceivedFigures& acks = deliveries.acknowledgements.at(isP2P, isResend);
        const VKTPEngineFigures::AckErrors& errors = engine.ackErrors.at(isP2P, isResend);
        return JXFString::make(
            joined(std::array{acks.first, acks.repeated, errors.malformed, errors.badSeqID, errors.badSeqSession}));
    };

    auto stats = jxfMake<VKTPReliableMessagingStats>();
    stats->sentNMsgP2P(JXFString::make(engine.sent.p2p));
    stats->sendNMsgServer(JXFString::make(engine.sent.server));
    stats->sendRMsgP2POrig(sentText(deliveries.sent.at(p2p, original)));
    stats->sendRMsgP2PResend(sentText(deliveries.sent.at(p2p, resend)));
    stats->sendRMsgServerOrig(sentText(deliveries.sent.at(server, original)));
    stats->sendRMsgServerResend(sentText(deliveries.sent.at(server, resend)));
    stats->rcvdErrors(JXFString::make(joined(engine.transport)));
    stats->rcvdNMsgP2P(JXFString::make(engine.received.p2p));
    stats->rcvdNMsgServer(JXFString::make(engine.received.server));
    stats->rcvdRMsgP2POrig(receivedText(p2p, original));
    stats->rcvdRMsgP2PResend(receivedText(p2p, resend));
    stats->rcvdRMsgServerOrig(receivedText(server, original));
    stats->rcvdRMsgServerResend(receivedText(server, resend));
    stats->rcvdAckP2POrig(ackText(p2p, original));
    stats->rcvdAckP2PResend(ackText(p2p, resend));
    stats->rcvdAckServerOrig(ackText(server, original));
    stats->rcvdAckServerResend(ackText(server, resend));
    logReport(*stats, log);
    return stats;
}
