/*
 * Each message adds to two tallies of its direction, the total and the one for its method, and the
 * report is formatted from these on demand. Nothing is ever reset, so the figures only grow.
 */
#include "transport/traffic_counters.h"

#include "quib/text.h"

namespace st_protocol {

using sip::method;

traffic_counters::tally traffic_counters::direction::of(method wanted) const {
    // A lookup with find adds no entry, so a method not yet counted reads as all zeros.
    const auto found = by_method.find(wanted);
    return found == by_method.end() ? tally() : found->second;
}

void traffic_counters::count(direction& way, const sip::message& counted) {
    for (tally* each : {&way.all, &way.by_method[counted.method()]}) {
        ++(counted.is_request() ? each->requests : each->responses);
        // A 180 and then a 200 to one INVITE add two responses but one success, since a
        // provisional status is neither success nor failure.
        each->successes += sip::status::is_success(counted.status);
        each->failures += counted.status >= sip::status::multiple_choices;
    }
}

std::string traffic_counters::exchanges(const char* label, method wanted) const {
    // Outcomes come from the opposite direction, because the responses to received requests are
    // the ones sent: three INVITEs received, two accepted and one refused by us, give "INVi
    // 3/S2/F1".
    const tally in = received_.of(wanted), out = sent_.of(wanted);
    return quib::format(" %si %u/S%u/F%u %so %u/S%u/F%u", label, in.requests, out.successes, out.failures, label,
                        out.requests, in.successes, in.failures);
}

// The service reads this layout. Queue sizes are not sampled and TCP needs no retransmissions, so those are 0.
std::string traffic_counters::statistics_text() const {
    return "TU summary: 0 TRANSPORT 0 TRANSACTION 0 CLIENTTX 0 SERVERTX 0 TIMERS 0\n" +
           quib::format("Transaction summary: reqi %u reqo %u rspi %u rspo %u\n", received_.all.requests,
                        sent_.all.requests, received_.all.responses, sent_.all.responses) +
           "Details:" + exchanges("INV", method::invite) +
           quib::format(" ACKi %u ACKo %u", received_.of(method::ack).requests, sent_.of(method::ack).requests) +
           exchanges("BYE", method::bye) + exchanges("CAN", method::cancel) + exchanges("REG", method::registration) +
           exchanges("SUB", method::subscribe) + exchanges("NOT", method::notify) +
           "\nRetransmissions: INVx 0 BYEx 0 CANx 0 REGx 0 finx 0 nonx 0 SUBx 0 NOTx 0";
}

}  // namespace st_protocol
