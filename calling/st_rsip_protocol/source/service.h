/*
 * Builds the helpers on one shared host and run loop; members are constructed in declaration
 * order, so host and runloop must stay declared before what uses them.
 */
#pragma once

#include "quib/sf/service.h"
#include "reg_utl.h"
#include "session/sess_utl.h"
#include "sub_utl.h"

namespace st_protocol {

class service : public quib::sf::service {
public:
    explicit service(const tag_st_protocol_create_info& info);

    system host;
    st_protocol_rsip_runloop runloop{host};
    st_protocol_rsip_reg_utl reg_utl{host, runloop};
    st_protocol_rsip_sub_utl sub_utl{host, runloop};
    st_protocol_rsip_sess_utl sess_utl{host, runloop};

private:
    quib::smx::state_machine_th machine_;
};

}  // namespace st_protocol
