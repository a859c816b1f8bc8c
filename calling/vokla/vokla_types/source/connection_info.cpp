/*
 * Turns the protocol's flat media descriptions into lists of shared entries and back, and answers
 * the questions a call asks of such a list: which entry stands for a media type, whether it was
 * refused, where the media go and whether two lists agree in their modes. A session_description is
 * built from the plain form and drops refused entries at once, so later lookups on it seldom meet
 * one. The list also owns the buffers behind its plain and public forms, which are overwritten
 * when the same form is made again.
 */
#include "vokla_types/connection_info.h"

#include <algorithm>
#include <locale>
#include <sstream>

namespace vokla {
namespace {

constexpr const char* pstn_header = "O-PSTN-Info";
constexpr int seconds_per_minute = 60;
/// The address of a description that names none.
constexpr std::string_view unspecified_address = "0.0.0.0";

// Reads a decimal rate, so "1.25" gives 1250; digits beyond the third decimal are cut off. Text
// that is no number gives 0, and so does a value outside 32 bits, which must be caught before the
// cast because converting it would be undefined.
std::int32_t to_thousandths(const std::string& text) {
    std::istringstream in(text);
    // Keeps the dot as decimal point, whatever locale the application has set.
    in.imbue(std::locale::classic());
    double rate = 0;
    in >> rate;
    const double thousandths = rate * 1000.0;
    return in && thousandths >= INT32_MIN && thousandths <= INT32_MAX ? static_cast<std::int32_t>(thousandths) : 0;
}

// Puts a fresh record into the list's own pointer and returns its bare address. The address holds
// only until the room is filled again or the last owner goes, so callers must not keep it longer
// than that.
const vokla_media_info* publish(std::shared_ptr<vokla_media_info>& room, vokla_direction direction) {
    room = std::make_shared<vokla_media_info>();
    room->direction = direction;
    return room.get();
}

}  // namespace

rmp_media_type to_protocol_media_type(std::int32_t kind) {
    switch (kind) {
        case vokla_media_audio: return rmp_media_audio;
        case vokla_media_video: return rmp_media_video;
        case vokla_media_custom: return rmp_media_custom;
        default: return rmp_media_none;
    }
}

vokla_media_kind from_protocol_media_type(std::int32_t type) {
    switch (type) {
        case rmp_media_audio: return vokla_media_audio;
        case rmp_media_video: return vokla_media_video;
        case rmp_media_custom: return vokla_media_custom;
        default: return vokla_media_none;
    }
}

// Not the full inverse of from_protocol_media_mode: an inactive mode comes in as inactive, but an
// inactive direction goes out as undefined.
rmp_media_mode to_protocol_media_mode(std::int32_t direction) {
    switch (direction) {
        case vokla_direction_receive_only: return rmp_mode_receive_only;
        case vokla_direction_send_only: return rmp_mode_send_only;
        case vokla_direction_send_receive: return rmp_mode_send_receive;
        default: return rmp_mode_undefined;
    }
}

vokla_direction from_protocol_media_mode(std::int32_t mode) {
    switch (mode) {
        case rmp_mode_send_only: return vokla_direction_send_only;
        case rmp_mode_receive_only: return vokla_direction_receive_only;
        case rmp_mode_send_receive: return vokla_direction_send_receive;
        case rmp_mode_inactive: return vokla_direction_inactive;
        default: return vokla_direction_none;
    }
}

// A range check by number, which relies on the order of the enumerators. Anything outside the
// range, an undefined mode included, becomes inactive.
rmp_media_mode to_connection_info_mode(std::int32_t mode) {
    return mode >= rmp_mode_send_only && mode <= rmp_mode_send_receive ? static_cast<rmp_media_mode>(mode)
                                                                       : rmp_mode_inactive;
}

media_connection_info::media_connection_info(const rmp_media_description& plain)
    : media_type(plain.media_type),
      codecs(plain.media_type),
      attributes(plain.attributes),
      mode(plain.mode),
      address(to_string(plain.address)),
      port(plain.port),
      bandwidth(plain.bandwidth),
      ptime(plain.ptime),
      maxptime(plain.max_ptime) {
    // Done in the body because assign hands the packet time to every audio codec and so needs
    // ptime to be set already.
    codecs.assign(media_type, plain.codecs, ptime);
}

rmp_media_description media_connection_info::to_plain() const {
    return {media_type, codecs.to_plain(), attributes.get_list(), mode, to_counted_string(address), port, bandwidth,
            ptime,      maxptime};
}

media_connection_info_list::media_connection_info_list(const rmp_media_list& plain) {
    from_plain_connection_info_list(plain, *this);
}

// The rows live in the list's plain_ buffer and are rebuilt here, so a further call on the same
// list replaces those of the last.
rmp_media_list to_plain_connection_info_list(const media_connection_info_list& list) {
    list.plain_.clear();
    for (const auto& entry : list.entries) list.plain_.push_back(entry->to_plain());
    return rmp_array::of<rmp_media_description>(list.plain_);
}

// Builds the new entries aside and moves them in at the end, so the list keeps its old content if
// a conversion throws.
void from_plain_connection_info_list(const rmp_media_list& plain, media_connection_info_list& list) {
    std::vector<connection_info_ptr> entries;
    for (const auto& each : plain.view<rmp_media_description>())
        entries.push_back(std::make_shared<media_connection_info>(each));
    list.entries = std::move(entries);
}

// Returns the number of custom media, not of all media. The limit counts entries of every kind,
// which also keeps custom_count from passing VOKLA_MAX_CUSTOM_MEDIA. With two audio entries the
// later one replaces the record of the earlier, and the same holds for video.
std::int32_t fill_public_media_info(const media_connection_info_list& list, vokla_media_list& record) {
    record = vokla_media_list();
    for (const auto& entry :
         std::span(list.entries).first(std::min<std::size_t>(list.entries.size(), VOKLA_MAX_CUSTOM_MEDIA))) {
        const vokla_direction direction = from_protocol_media_mode(entry->mode);
        if (entry->media_type == rmp_media_audio) {
            record.audio = publish(list.public_audio_, direction);
        } else if (entry->media_type == rmp_media_video) {
            record.video = publish(list.public_video_, direction);
        } else {
            // The slot is counted before the codecs are looked at, so a custom entry without
            // codecs still takes one, left cleared by the reset above.
            vokla_custom_media_info& slot = record.custom[record.custom_count++];
            if (entry->codecs.empty()) continue;
            const media_codec& first = *entry->codecs.codecs.front();
            slot = {direction, false, to_counted_string(first.name()), first.id};
        }
    }
    return record.custom_count;
}

// Port 0 alone is no refusal: an entry with an empty or unspecified address names no place yet,
// and only port 0 at a real address turns the medium down.
bool refuses(const media_connection_info& entry) {
    return entry.port == 0 && !entry.address.empty() && entry.address != unspecified_address;
}

// Prefers an entry that is not refused. If all of the type are refused it gives the first of them,
// and null if there is none: for audio at port 0 followed by audio at port 4000, both at a real
// address, the second is returned.
connection_info_ptr find_connection_info(const media_connection_info_list& list, rmp_media_type type) {
    connection_info_ptr first;
    for (const connection_info_ptr& entry : list.entries) {
        if (entry->media_type != type) continue;
        if (!refuses(*entry)) return entry;
        if (!first) first = entry;
    }
    return first;
}

session_description::session_description(const rmp_media_list& plain_media, const rmp_custom_params& plain_custom)
    : media(plain_media), custom(plain_custom) {
    // Custom media have no transport and always give port 0: at no address beside other lines, where one at an address
    // is off, and at the session's when alone, where it cannot be told from a refusal and stays.
    const bool several = media.entries.size() > 1;
    // The count is taken before anything is removed. A refused audio entry beside a refused custom
    // one therefore takes both away, although the custom one would be alone once the audio is
    // gone.
    std::erase_if(media.entries, [several](const connection_info_ptr& entry) {
        const bool stream = entry->media_type == rmp_media_audio || entry->media_type == rmp_media_video;
        return (stream || several) && refuses(*entry);
    });
}

// An audio entry decides even when its address is empty or it is refused. Without audio, the first
// entry that has an address is taken; with none, the result is empty.
transport_address select_primary_address(const media_connection_info_list& list) {
    if (const auto audio = find_connection_info(list, rmp_media_audio)) return {audio->address, audio->port};
    for (const auto& entry : list.entries) {
        if (!entry->address.empty()) return {entry->address, entry->port};
    }
    return {};
}

// Changes the shared entries in place, so whoever else holds one sees the new mode. Modes other
// than the two one-way ones stay, and a second call undoes the first.
void swap_send_receive_modes(media_connection_info_list& list) {
    for (const auto& entry : list.entries) {
        if (entry->mode == rmp_mode_send_only) {
            entry->mode = rmp_mode_receive_only;
        } else if (entry->mode == rmp_mode_receive_only) {
            entry->mode = rmp_mode_send_only;
        }
    }
}

// The order of entries does not matter, since partners are found by type. Several entries of one
// type are all compared with the same partner. Two empty lists agree.
bool same_connection_modes(const media_connection_info_list& first, const media_connection_info_list& second) {
    return first.entries.size() == second.entries.size() && std::ranges::all_of(second.entries, [&](const auto& entry) {
               const auto partner = find_connection_info(first, entry->media_type);
               return partner && partner->mode == entry->mode;
           });
}

// The rate decides the result: without it the function returns false and leaves the record
// cleared. A rate that cannot be read counts as 0, which means not billed, yet the result is true.
bool read_pstn_billing_info(const rmp::custom_params& custom, vokla_pstn_billing& billing) {
    billing = {};
    std::string rate;
    if (!custom.headers.get(rate, pstn_header, "rate")) return false;
    billing.rate_thousandths = to_thousandths(rate);
    billing.billed = billing.rate_thousandths != 0 ? 1 : 0;
    custom.headers.get(billing.duration_minutes, pstn_header, "duration");
    // The header gives seconds; the division drops a started minute, so 150 becomes 2 and 59
    // becomes 0.
    billing.duration_minutes /= seconds_per_minute;
    custom.headers.get(billing.session_expires, pstn_header, "session-expires");
    return true;
}

}  // namespace vokla
