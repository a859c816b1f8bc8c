// The service's own statistics: a description of the client, which is also added to the report of every call.
#pragma once

#include <memory>
#include <string>

#include "quib/callstat.h"
#include "vokla_types/settings.h"

namespace vokla {

namespace stat_key {
enum : std::int32_t {
    application = 1,
    locale = 2,
    download_bandwidth = 3,
    upload_bandwidth = 4,
    os_version = 5,
    cpu_speed = 6,
    nat_type = 7,
    nat_address = 9,
    connection_type = 10,
    proxy_type = 11,
    proxy_address = 12,
    proxy_port = 13,
    last_call_duration = 52,
    audio_devices = 101,  ///< plus the kind of device, as for the other two audio keys

    // From 500 on, items appear only in the log.
    user = 501,
    audio_devices_for_calls = 502,
    audio_device_count = 550,
    camera_count = 601,
    cameras = 602,
};
}  // namespace stat_key

using statistics_store = std::unique_ptr<CStat, decltype(&callstat_destroy)>;

/// Describes the client, its settings and its devices.
void write_stats(callstat_handle store, const std::string& user_id, const settings& values);

/// The items that the application may see.
inline std::string short_report(callstat_handle store) {
    std::string short_text, full_text;
    callstat_getstats(store, short_text, full_text);
    return short_text;
}

}  // namespace vokla
