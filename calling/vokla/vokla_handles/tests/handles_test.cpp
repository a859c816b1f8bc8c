/*
 * Checks the pure rules behind a call: which end code a release report gives, which names and
 * numbers the parties show, and which peer versions count as legacy. Each test feeds literal
 * values to the library and compares the results, so no service, queue or device is needed.
 */
#include <gmock/gmock.h>

#include "vokla_handles/session.h"

namespace {

using namespace vokla;
using testing::FieldsAre;

TEST(EndCodes, FollowFromTheRelease) {
    struct row {
        release_kind kind;
        int type;
        int status;
        const char* pstn_info;  ///< null for a call between computers
        int expected;
    };
    constexpr auto signalling = release_kind::signalling;
    const row rows[] = {
        {release_kind::none, 0, 0, nullptr, 0},
        // No call releases with these two kinds; what else the report says does not change their ends.
        {release_kind::network, 3, 486, nullptr, 0},
        {release_kind::action_failed, 3, 486, nullptr, 22},
        {release_kind::login_timeout, 0, 0, nullptr, 2},
        {release_kind::allocation_failed, 0, 0, nullptr, 22},
        {signalling, 3, 486, nullptr, 4},
        {signalling, 9, 0, nullptr, 23},
        {signalling, 6, 0, nullptr, 22},
        {signalling, 4, 404, nullptr, 6},
        {signalling, 4, 404, "", 16},
        {signalling, 4, 500, nullptr, 22},
        {signalling, 4, 403, R"(pstn=yes; reason="Rejected Number")", 13},
        {signalling, 4, 403, "reason=Rejected Number", 22},
    };
    for (const row& each : rows) {
        fsm::event::notify_session_state report{
            .release = each.kind, .release_type = each.type, .sip_status = each.status};
        // The pointer is tested, not the text: an empty string still adds the header and counts as
        // a telephone call. That is why status 404 expects 6 with null but 16 with "".
        if (each.pstn_info) report.custom.headers.add(each.pstn_info, "O-PSTN-Info");
        // `each` is a reference into `rows`, so the subtraction prints the index of the failing
        // row.
        EXPECT_EQ(session_release_code(report, each.pstn_info), each.expected) << &each - rows;
    }
}

TEST(Parties, OnlyATelephoneCallShowsOrHidesANumber) {
    EXPECT_THAT(local_party::calling(party_computer, "me", "555"), FieldsAre(party_computer, "me", "me", ""));
    EXPECT_THAT(local_party::calling(party_telephone, "me", "555"), FieldsAre(party_telephone, "me", "555", "555"));
    // The upper-case input comes back in lower case, and the last field stays empty, unlike for
    // "555".
    EXPECT_THAT(local_party::calling(party_telephone, "me", "ANONYMOUS"),
                FieldsAre(party_telephone, "me", "anonymous", ""));

    session_description offer;
    const remote_party caller{.address = "555", .display = "Anonymous"};
    EXPECT_EQ(in::service_create_info(caller, {}, offer).caller_name(), "Anonymous");
    // The same offer is reused, so the header must be added only after the first check: it alone
    // turns the name from "Anonymous" into an empty one.
    offer.custom.headers.add("pstn=yes", "O-PSTN-Info");
    EXPECT_EQ(in::service_create_info(caller, {}, offer).caller_name(), "");
}

TEST(PeerVersions, AreLegacyBeforeOnePointFour) {
    for (const char* legacy :
         {"", "Other/9.9", "Orsolo Voice,1.3", "Orsolo Voice,1 .9", "Orsolo Voice,", "Orsolo Voice,0.9"})
        EXPECT_TRUE(is_legacy_peer_version(legacy)) << legacy;
    // Version parts compare as numbers: 1.10.2 is current because 10 exceeds 4, though as text
    // "1.10" sorts before "1.4".
    for (const char* current : {"Orsolo Voice,1.4", "x Orsolo Voice, 1.10.2", "Orsolo Voice,2"})
        EXPECT_FALSE(is_legacy_peer_version(current)) << current;
}

}  // namespace
