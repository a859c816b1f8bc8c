// The records of the SIP services' interfaces. A plain form (st_...) only points to its texts and lists, and whoever
// receives one copies it into the owned form (st_protocol::...) before returning.
#pragma once

#include <vector>

#include "rmp/custom_params.h"
#include "rmp/media_records.h"

struct st_session_description {
    counted_string name;
    std::int32_t number;
    rmp_media_list media;
};

struct st_session_params {
    counted_string local_user;
    counted_string local_name;
    counted_string remote_user;
    counted_string remote_name;
    st_session_description description;
    rmp_custom_params custom;
};

struct st_login_info {
    counted_string user;
    counted_string aux_text1;
    counted_string password;
    counted_string aux_text2;
    counted_string server;  ///< dotted IPv4
    std::uint16_t port;
    counted_string local_ip;
    std::uint32_t expires;  ///< seconds
};

struct st_subscribe_params {
    counted_string package;
    std::int32_t expires;  ///< seconds
};

namespace st_protocol {

struct codec_info {
    std::int32_t payload_type = 0;
    std::string name;
    std::int32_t clock_rate = 0;
    std::int32_t channels = 0;  ///< of audio; SDP does not carry it, so it reads as 1
    std::string format_params;
};

struct media_description {
    rmp_media_type media_type = rmp_media_audio;
    std::vector<codec_info> codecs;
    orsolo_extension_helper attributes;  ///< of a received medium: only "candidate", "sid1" and "sid2"
    rmp_media_mode connection_mode = rmp_mode_undefined;
    std::string address;
    std::uint16_t port = 0;
    std::int32_t bandwidth = 0;  ///< kbit/s; for this and the packet times, 0 is none
    std::int32_t ptime = 0;      ///< ms
    std::int32_t max_ptime = 0;
};

class session_description {
public:
    session_description() = default;
    explicit session_description(const st_session_description& plain);

    /// Valid until this object changes, ends or is asked again.
    st_session_description to_c() const;

    std::string name;         ///< the session's IPv4 address
    std::int32_t number = 0;  ///< the session's bandwidth in kbit/s, or 0
    std::vector<media_description> media;

private:
    mutable std::vector<rmp_media_description> plain_media_;
    mutable std::vector<std::vector<rmp_audio_codec>> plain_audio_codecs_;
    mutable std::vector<std::vector<rmp_video_codec>> plain_other_codecs_;
};

/// The two ends of a call: the user part of each URI and its display name, both unescaped.
struct session_parties {
    std::string local_user;
    std::string local_name;
    std::string remote_user;
    std::string remote_name;
};

struct session_params : session_parties {
    static session_params from(const st_session_params& plain);
    /// Valid until this object changes, ends or is asked again.
    st_session_params to_c() const;

    session_description description;
    rmp::custom_params custom;
};

struct login_info {
    static login_info from(const st_login_info& plain);
    st_login_info to_c() const;

    std::string user;
    std::string aux_text1;
    std::string password;
    std::string aux_text2;
    std::string server;
    std::uint16_t port = 443;
    std::string local_ip;
    std::uint32_t expires = 3600;
};

struct subscribe_params {
    std::string package;
    std::int32_t expires = 0;
};

}  // namespace st_protocol
