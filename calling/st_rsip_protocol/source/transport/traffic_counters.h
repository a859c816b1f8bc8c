/*
 * Keeps separate tallies for sent and received messages, which the report combines so that
 * requests of one direction stand beside the responses of the other.
 */
#pragma once

#include <map>

#include "sip/message.h"

namespace st_protocol {

/// Counts the messages of a service's whole life.
class traffic_counters {
public:
    void count_sent(const sip::message& sent) { count(sent_, sent); }
    void count_received(const sip::message& received) { count(received_, received); }

    /// The four-line report.
    std::string statistics_text() const;

private:
    struct tally {
        unsigned requests = 0;
        unsigned responses = 0;
        // Successes and failures need not add up to the responses, as provisional ones are in
        // neither.
        unsigned successes = 0;
        unsigned failures = 0;
    };
    struct direction {
        tally all;
        // Has an entry only for methods already counted in this direction.
        std::map<sip::method, tally> by_method;

        tally of(sip::method method) const;
    };

    static void count(direction& way, const sip::message& counted);
    std::string exchanges(const char* label, sip::method method) const;

    direction sent_;
    direction received_;
};

}  // namespace st_protocol
