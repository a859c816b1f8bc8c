// What the service of a call is built from.
#pragma once

#include <cstdint>
#include <string>

#include "vokla_types/connection_info.h"
#include "vokla_types/events/requests.h"
#include "vokla_types/settings.h"

namespace st_protocol {
class service;
}

namespace vokla {

struct session_create_info {
    enum direction_kind : std::int32_t { incoming = 0, outgoing = 1 };

    virtual ~session_create_info() = default;

    virtual std::string caller_identity() const = 0;
    virtual std::string caller_name() const = 0;
    virtual std::string callee_identity() const = 0;
    virtual std::string callee_name() const = 0;
    /// Whether the other party is in the telephone network.
    virtual bool is_pstn() const = 0;

    const direction_kind direction;
    std::int32_t thread_priority = 1;          ///< never 0: nobody would pump the call
    st_protocol::service* protocol = nullptr;  ///< outlives the call's service
    vokla::settings settings;
    std::string local_address;  ///< that of the registration's connection; empty before the first login
    std::int32_t nat_type = 7;  ///< a P2PCENatType

protected:
    explicit session_create_info(direction_kind kind) : direction(kind) {}
    session_create_info(const session_create_info&) = default;
};

/// The user, as the caller.
struct local_party {
    /// For a call to `remote`. A telephone call shows `caller_name` as its number, or nothing when it is "anonymous".
    static local_party calling(party_kind remote, const std::string& caller, const std::string& caller_name);

    party_kind kind = party_computer;
    std::string address;
    std::string display;
    std::string number;  ///< of a telephone call
};

namespace out {

struct service_create_info : session_create_info {
    service_create_info() : session_create_info(outgoing) {}

    std::string caller_identity() const override { return local.address; }
    std::string caller_name() const override;
    std::string callee_identity() const override { return remote.address; }
    std::string callee_name() const override { return remote.display; }
    bool is_pstn() const override { return remote.kind == party_telephone; }

    local_party local;
    remote_party remote;
    std::string call_text;
    bool registered = false;  ///< otherwise the call waits for streg::login_ok
};

}  // namespace out

namespace conf {

/// The base describes the conference's own outgoing leg.
struct service_create_info : out::service_create_info {
    std::string conference_id;
};

}  // namespace conf

namespace in {

/// The settings are the defaults until `update_settings` arrives. `local_address` and `nat_type` are filled in after
/// the service has been built and before its thread starts.
struct service_create_info : session_create_info {
    /// Reads the rest from the offer's headers. The parties' kinds are set here.
    service_create_info(remote_party calling, remote_party called, session_description offer);

    /// The display text, when there is one.
    std::string caller_identity() const override { return caller.display.empty() ? caller.address : caller.display; }
    /// Empty for an anonymous telephone caller.
    std::string caller_name() const override;
    std::string callee_identity() const override { return callee.address; }
    std::string callee_name() const override { return callee.display; }
    bool is_pstn() const override { return caller.kind == party_telephone; }

    remote_party caller;
    remote_party callee;
    media_connection_info_list media;
    rmp::custom_params custom;
    std::string token;        ///< "O-Token": the relay tokens
    std::string server_info;  ///< "O-Server-Info": the relay server
    std::string peer_user_agent;
    std::string conference_id;
    bool taken_by_mixer = false;  ///< only then does the call join the mix; set before its thread starts

    std::uintptr_t protocol_session = 0;
    bool refresher_uac = false;
    std::int32_t refresh_interval = 0;  ///< in seconds
};

}  // namespace in

/// The body part in which an application's own text travels.
inline constexpr const char* custom_data_type = "o-custom-data";

/// The numbers behind "Orsolo Voice," in a peer's user agent; 0 for those that are not there.
void parse_peer_version(const std::string& user_agent, int& major, int& minor);
/// Older than 1.4, or not one of ours.
bool is_legacy_peer_version(const std::string& user_agent);

}  // namespace vokla
