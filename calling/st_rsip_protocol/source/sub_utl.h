/*
 * Declares the subscription handler, which holds the host and the run loop by reference, so both
 * must outlive it.
 */
#pragma once

#include "transport/runloop.h"

namespace st_protocol {

/// SUBSCRIBE and NOTIFY.
class st_protocol_rsip_sub_utl final : public st_protocol_rsip_runloop_cb {
public:
    st_protocol_rsip_sub_utl(system& host, st_protocol_rsip_runloop& runloop);

    st_protocol_subscription create(const subscribe_params& params);
    void subscribe(st_protocol_subscription handle);
    void unsubscribe(st_protocol_subscription handle);
    void destroy(st_protocol_subscription handle);

    void process_cb(const received_message& received) override;

private:
    struct subscription {
        sip::message request;
        // Cleared by unsubscribe and not set again, so process_cb raises no further event for that
        // handle.
        bool listening = true;
    };

    sip::message create_subscribe_message(const subscribe_params& params) const;
    st_protocol_subscription find_listener(const std::string& call_id) const;

    system& host_;
    st_protocol_rsip_runloop& runloop_;
    std::map<st_protocol_subscription, subscription> subscriptions_;
    // Goes up with each stored subscription, so a destroyed handle is not handed out again.
    st_protocol_subscription last_handle_ = 0;
};

}  // namespace st_protocol
