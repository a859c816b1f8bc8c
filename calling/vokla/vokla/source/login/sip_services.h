#pragma once

#include <memory>

#include "quib/callstat.h"
#include "quib/sf/event_queue.h"
#include "rmp/extension_helper.h"
#include "vokla_handles/create_info.h"

namespace vokla {

/// The SIP protocol, registration and account-information services. What they report is posted to the owner's queue
/// as `streg` and `stacct` events. It belongs to the thread that runs that queue's machine.
class sip_services {
public:
    /// Creates and starts the protocol and the registration, or raises. `statistics` must outlive the object.
    sip_services(const settings& values, callstat_handle statistics, quib::sf::event_queue& owner);
    /// Stops all three. Every call must have been destroyed.
    ~sip_services();

    st_protocol::service* protocol() const;

    void login(const std::string& user, const std::string& alias, const orsolo_extension_helper& headers);
    void authenticate(const orsolo_extension_helper& headers);
    /// Replaces any earlier subscription, or raises.
    void subscribe_to_account();
    /// Also ends the subscription. `streg::logout_ok` answers.
    void logout();

private:
    class st_protocol_w;
    class st_reg;
    class st_acctinfo;

    quib::sf::event_queue& owner_;
    std::unique_ptr<st_protocol_w> protocol_;
    std::unique_ptr<st_reg> registration_;
    std::unique_ptr<st_acctinfo> account_;
};

}  // namespace vokla
