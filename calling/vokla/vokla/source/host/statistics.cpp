/*
 * Fills a statistics store with one snapshot of the client: first the user, settings and system
 * facts, then the audio and video devices. Each item goes under a key from stat_key, and the audio
 * keys are shifted by the kind of device. Only the device part is guarded against exceptions, so a
 * failure there leaves the earlier items in the store.
 */
#include "host/statistics.h"

#include "quib/settings.h"
#include "quib/sys/system_info.h"
#include "quib/text.h"
#include "vokla_media/engines/devices.h"
#include "vokla_types/util.h"

namespace vokla {

namespace {

void write_audio_devices(callstat_handle store, devar_audio_device_kind kind) {
    // The kind's own value is the shift, so a kind of 1 would use keys 551, 102 and 503 for the
    // count, the list and the default for calls. A new key must not fall into the range these
    // shifts reach.
    const std::int32_t offset = kind;
    callstat_addstats_int(store, stat_key::audio_device_count + offset, devar_audio_device_count_devices(kind));
    for_each_audio_device(kind, [&](const devar_audio_device_info& device) {
        // All devices of a kind share one key, so each line ends with its own newline.
        const std::string line = quib::format("id_=%dtype_=%dname_=%spname_=%ssysid_=%dflag=%d\n", device.id_,
                                              device.type_, device.name_, device.pname_, device.sysid_, device.flag);
        callstat_addstats(store, stat_key::audio_devices + offset, line.c_str());
        // This key receives only the names of devices flagged as default for calls; with none
        // flagged, nothing is added under it.
        if (device.flag & devar_audio_default_for_calls)
            callstat_addstats(store, stat_key::audio_devices_for_calls + offset, device.name_);
        return true;
    });
}

void write_video_devices(callstat_handle store) {
    callstat_addstats_int(store, stat_key::camera_count, devar_video_capt_device_count());
    for_each_video_device([&](const devar_video_capt_device_info& camera) {
        const std::string line = quib::format("id_=%dname_=%sdisplay_name_=%sdefault=%d\n", camera.id_, camera.name_,
                                              camera.display_name_, camera.default_);
        callstat_addstats(store, stat_key::cameras, line.c_str());
        return true;
    });
}

}  // namespace

void write_stats(callstat_handle store, const std::string& user_id, const settings& values) {
    callstat_addstats(store, stat_key::user, user_id.c_str());
    callstat_addstats(store, stat_key::application, values.client_text.c_str());
    callstat_addstats(store, stat_key::connection_type, values.connection_type_name());
    callstat_addstats_int(store, stat_key::upload_bandwidth, values.get_upload_bw());
    callstat_addstats_int(store, stat_key::download_bandwidth, values.get_download_bw());
    callstat_addstats(store, stat_key::locale, quib::get_locale().c_str());
    callstat_addstats(store, stat_key::os_version, quib::get_os_version().c_str());
    callstat_addstats_int(store, stat_key::cpu_speed, get_cpu_speed_mhz());
    callstat_addstats_int(store, stat_key::proxy_type, values.proxy.type);
    callstat_addstats(store, stat_key::proxy_address, values.proxy.address.c_str());
    callstat_addstats_int(store, stat_key::proxy_port, values.proxy.port);
    // The three lists share one try block: if the playback list raises, capture devices and
    // cameras are skipped too. What was added before the exception stays.
    try {
        write_audio_devices(store, devar_audio_playback);
        write_audio_devices(store, devar_audio_capture);
        write_video_devices(store);
    } catch (const std::exception&) {
        logger("vokla::system::write_stats").error("unable to write the device stats");
    }
}

}  // namespace vokla
