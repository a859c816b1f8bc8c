/*
 * Formats a channel's codecs, counters, RTCP reports, levels and settings as short texts and puts
 * each into the call-statistics store under its own key.
 */
#include "statistics.h"

#include "quib/callstat.h"

namespace medra::audio_engine {
namespace {

// The values are the keys passed to the store, so they cannot be renumbered freely.
enum item { encoding = 554, decoding = 555, local_rtcp = 556, remote_rtcp = 557, audio_level = 558, audio = 559 };

using std::to_string;

std::string describe(const codec* used, const rtp_counters& counters) {
    // The inner parentheses build a `std::string` first, so the sum also works when `name` is a
    // plain character pointer. The result reads like "PCMU/8000".
    const std::string name = used != nullptr ? used->name + ("/" + to_string(used->rate)) : "none";
    return "codec=" + name + " packets=" + to_string(counters.packets) + " bytes=" + to_string(counters.octets);
}

std::string describe(const std::optional<medra_rtcp_report>& report) {
    if (!report) return "none";
    // The fraction is left in 256ths, as RTCP carries it: 64 means that a quarter of the packets
    // was lost.
    return "lost=" + to_string(report->packets_lost) + " fraction=" + to_string(report->fraction_lost) +
           "/256 jitter=" + to_string(report->jitter_ms) + "ms rtt=" + to_string(report->round_trip_ms) + "ms";
}

}  // namespace

void record_statistics(CStat* store, const channel_state& channel, const std::string& microphone_name,
                       const std::string& speaker_name) {
    // `text` outlives the call, so the pointer handed over is valid throughout it.
    const auto record = [store](item key, const std::string& text) { callstat_replacestats(store, key, text.c_str()); };
    record(encoding, describe(channel.sent_codec, channel.session.sent()));
    record(decoding, describe(channel.received_codec, channel.session.received()));
    record(local_rtcp, describe(channel.session.local_report()));
    record(remote_rtcp, describe(channel.session.remote_report()));
    record(audio_level,
           "captured=" + to_string(channel.loudest_captured) + " rendered=" + to_string(channel.loudest_rendered));
    record(audio, "microphone=" + microphone_name + " speaker=" + speaker_name +
                      " vad=" + to_string(channel.vad.enabled) + " echo=" + to_string(channel.echo.enabled) +
                      " noise=" + to_string(channel.noise.enabled));
}

}  // namespace medra::audio_engine
