// What signalling exchanges about each stream of a call, and its conversions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rmp/custom_params.h"
#include "vokla/events.h"
#include "vokla_types/codecs.h"

namespace vokla {

// Between the application's media kinds and directions and those of signalling.
rmp_media_type to_protocol_media_type(std::int32_t kind);
vokla_media_kind from_protocol_media_type(std::int32_t type);
/// Inactive has no counterpart here: it gives rmp_mode_undefined.
rmp_media_mode to_protocol_media_mode(std::int32_t direction);
vokla_direction from_protocol_media_mode(std::int32_t mode);
/// Anything that neither sends nor receives becomes rmp_mode_inactive.
rmp_media_mode to_connection_info_mode(std::int32_t mode);

/// One stream's transport and media, as one side describes them.
struct media_connection_info {
    explicit media_connection_info(rmp_media_type type) : media_type(type), codecs(type) {}
    explicit media_connection_info(const rmp_media_description& plain);

    /// Valid until the description changes, ends or is asked again.
    rmp_media_description to_plain() const;

    rmp_media_type media_type;
    codec_list codecs;
    orsolo_extension_helper attributes;  ///< the connection candidates, among others
    rmp_media_mode mode = rmp_mode_send_only;
    std::string address;
    std::uint16_t port = 0;
    std::int32_t bandwidth = 0;
    std::int32_t ptime = 0;
    std::int32_t maxptime = 0;
};

using connection_info_ptr = std::shared_ptr<media_connection_info>;

/// Copies share the entries.
class media_connection_info_list {
public:
    media_connection_info_list() = default;
    explicit media_connection_info_list(const rmp_media_list& plain);

    std::vector<connection_info_ptr> entries;

private:
    friend rmp_media_list to_plain_connection_info_list(const media_connection_info_list&);
    friend std::int32_t fill_public_media_info(const media_connection_info_list&, vokla_media_list&);

    mutable std::vector<rmp_media_description> plain_;
    mutable std::shared_ptr<vokla_media_info> public_audio_;
    mutable std::shared_ptr<vokla_media_info> public_video_;
};

/// Valid until the list or an entry changes, ends or is converted again.
rmp_media_list to_plain_connection_info_list(const media_connection_info_list& list);
void from_plain_connection_info_list(const rmp_media_list& plain, media_connection_info_list& list);

/// Writes the directions of the first ten entries and returns the number of custom ones. The record is valid as long as
/// a plain list would be.
std::int32_t fill_public_media_info(const media_connection_info_list& list, vokla_media_list& record);

/// Port 0 at an address refuses a stream. At none it refuses nothing: custom media always give port 0, and so does a
/// callee that is confined to the relay, which joins our streams there.
bool refuses(const media_connection_info& entry);

/// The first entry of that type that does not refuse its stream, since a description may refuse a line before
/// another of its kind; else the first of that type, or null.
connection_info_ptr find_connection_info(const media_connection_info_list& list, rmp_media_type type);

struct transport_address {
    std::string address;
    std::uint16_t port = 0;
};

/// That of the first audio entry, else of the first entry that has an address, else none.
transport_address select_primary_address(const media_connection_info_list& list);

/// Turns send-only into receive-only and the reverse, in the shared entries themselves.
void swap_send_receive_modes(media_connection_info_list& list);
bool same_connection_modes(const media_connection_info_list& first, const media_connection_info_list& second);

struct session_description {
    session_description() = default;
    /// A peer's, without the lines in which it refuses a stream or turns off a custom medium: an offer keeps a line
    /// that is off in its place, and it says that the call has no such medium.
    session_description(const rmp_media_list& plain_media, const rmp_custom_params& plain_custom);

    media_connection_info_list media;
    rmp::custom_params custom;
};

/// Reads "O-PSTN-Info". False, with all fields 0, when it has no rate.
bool read_pstn_billing_info(const rmp::custom_params& custom, vokla_pstn_billing& billing);

}  // namespace vokla
