#include "vokla_handles/session.h"

namespace vokla {

namespace {

/// How call signalling says that a call ended.
enum release_type : std::int32_t {
    remote_hangup = 1,
    local_hangup = 2,
    cancelled = 3,
    refused = 4,
    timed_out = 5,
    connection_lost = 9,
};

vokla_end_code forbidden_code(const orsolo_extension_helper& headers) {
    // The quotation marks are part of the value.
    static constexpr std::pair<std::string_view, vokla_end_code> reasons[] = {
        {R"("Payment Required")", vokla_end_payment_required},
        {R"("Restricted Number")", vokla_end_restricted_number},
        {R"("Rejected Number")", vokla_end_rejected_number},
        {R"("Service Unauthorized")", vokla_end_service_unauthorized},
        {R"("Subscription Required")", vokla_end_subscription_required},
        {R"("Account Blocked")", vokla_end_account_blocked},
    };
    std::string given;
    headers.get(given, "O-PSTN-Info", "reason");
    for (const auto& [reason, code] : reasons)
        if (given == reason) return code;
    return vokla_end_failed;
}

vokla_end_code refusal_code(const fsm::event::notify_session_state& report, bool is_pstn) {
    switch (report.sip_status) {
        case 401: return vokla_end_unauthorized;
        case 402: return vokla_end_payment_required;
        case 403: return forbidden_code(report.custom.headers);
        case 404: return is_pstn ? vokla_end_invalid_number : vokla_end_user_not_found;
        case 408: return vokla_end_timeout;
        case 410: return vokla_end_number_gone;
        case 415:
        case 488: return vokla_end_media_not_acceptable;
        case 480:
        case 486: return vokla_end_busy;
        case 481:
        case 487: return vokla_end_remote_hangup;
        case 484: return vokla_end_invalid_number;
        case 603: return vokla_end_declined;
        default: return vokla_end_failed;
    }
}

vokla_end_code signalling_code(const fsm::event::notify_session_state& report, bool is_pstn) {
    switch (report.release_type) {
        case remote_hangup:
        case cancelled: return vokla_end_remote_hangup;
        case local_hangup: return vokla_end_local_hangup;
        case refused: return refusal_code(report, is_pstn);
        case timed_out: return vokla_end_timeout;
        case connection_lost: return vokla_end_connection_lost;
        default: return vokla_end_failed;
    }
}

}  // namespace

vokla_end_code session_release_code(const fsm::event::notify_session_state& report, bool is_pstn) {
    switch (report.release) {
        case release_kind::login_timeout: return vokla_end_not_logged_in;
        case release_kind::allocation_failed: return vokla_end_failed;
        case release_kind::allocation_timeout: return vokla_end_timeout;
        case release_kind::signalling: return signalling_code(report, is_pstn);
        case release_kind::local_hangup: return vokla_end_local_hangup;
        // No call releases with the next two kinds. A call whose action failed has failed, and the application can
        // read that. A network release would need the network error, which no report carries, to say more, and no
        // vokla_end_code names it: the truest end the application can read is the unknown one.
        case release_kind::action_failed: return vokla_end_failed;
        case release_kind::network:
        default: return vokla_end_unknown;
    }
}

}  // namespace vokla
