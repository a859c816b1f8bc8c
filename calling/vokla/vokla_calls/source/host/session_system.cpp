// The life cycle of a call's host, its stream list and its reports.

#include "host/session_system.h"

#include <algorithm>
#include <iterator>

#include "host/sound_player.h"

namespace vokla {
namespace {

namespace event = fsm::event;

enum statistic {
    call_kind = 51,
    call_role = 53,
    call_peer = 54,
    pstn_carrier = 55,
    pstn_call_zone = 56,
    average_frame_rate = 104
};

constexpr std::int32_t most_frame_rate_samples = 501;
constexpr std::int32_t speaker_volume_error = 9003;

vokla_info_code channel_error_code(vokla_media_kind kind, std::int32_t error) {
    switch (error) {
        case medra_error_receive_timeout:
            return by_media(kind, vokla_info_audio_not_arriving, vokla_info_video_not_arriving,
                            vokla_info_custom_media_failed);
        case speaker_volume_error: return vokla_info_set_volume_failed;
        case medra_error_microphone:
        case medra_error_speaker: return vokla_info_audio_device_failed;
        case medra_error_camera: return vokla_info_camera_failed;
        case medra_error_window: return vokla_info_window_failed;
        case medra_error_encoder: return vokla_info_video_encoder_failed;
        default:
            return by_media(kind, vokla_info_audio_failed, vokla_info_video_failed, vokla_info_custom_media_failed);
    }
}

bool holds(const stream_list& list, const media_stream* stream) {
    return std::ranges::any_of(list, [stream](const auto& entry) { return entry.get() == stream; });
}

}  // namespace

media_stream* find_stream(const stream_list& list, vokla_media_kind kind) {
    const auto found = std::ranges::find(list, kind, &media_stream::get_media_type);
    return found != list.end() ? found->get() : nullptr;
}

session_system::session_system(std::shared_ptr<session_create_info> info, quib::sf::event_queue& queue,
                               const char* scope)
    : quib::sf::light_system(queue, logger(scope)), create_info_(std::move(info)) {
    set_callstat(statistics_.get());
}

session_system::~session_system() = default;

tag_st_session_create_info session_system::get_session_create_info(std::array<std::string, 4>& texts) const {
    const session_create_info& info = *create_info_;
    const bool outgoing = info.direction == session_create_info::outgoing;
    texts = {info.caller_identity(), info.caller_name(), info.callee_identity(), info.callee_name()};
    if (!outgoing) std::rotate(texts.begin(), texts.begin() + 2, texts.end());  // The local party comes first.
    return {.thread_priority = info.thread_priority,
            .version_major = 1,
            .version_minor = 0,
            .protocol_handle = info.protocol,
            .direction = outgoing ? st_session_direction::outgoing : st_session_direction::incoming,
            .local_user = to_counted_string(texts[0]),
            .local_name = to_counted_string(texts[1]),
            .remote_user = to_counted_string(texts[2]),
            .remote_name = to_counted_string(texts[3]),
            .callstat = callstat()};
}

void session_system::destroy_signalling() {
    st_session_stop(signalling());
    signalling_.reset();
}

void session_system::hang_up() { st_session_local_release(signalling()); }

void session_system::write_call_stats(const char* role) {
    callstat_addstats(callstat(), call_kind, create_info_->is_pstn() ? "PSTN" : "PC2PC");
    callstat_addstats(callstat(), call_role, role);
    callstat_addstats(callstat(), call_peer, get_peer_name().c_str());
}

void session_system::stop() {
    const scribo::scope log(logger("vokla::session_system::stop"));
    write_frame_rate_average();
    discard_update();
    destroy_all_streams(streams_);
    notify(event::notify_call_stats{.statistics = callstat()});
    notify_state(vokla_state_stopped);
}

void session_system::notify_state(vokla_call_state state) { notify(event::notify_session_state{.state = state}); }

void session_system::notify_info(vokla_info_code code, std::shared_ptr<const call_info_data_base> data) {
    notify(event::notify_session_info{.code = code, .data = std::move(data)});
}

void session_system::notify_disconnected(release_kind kind, const event::sts::released* cause) {
    event::notify_session_state report{
        .state = vokla_state_disconnected, .release = kind, .duration = duration(), .peer_name = get_peer_name()};
    if (cause != nullptr) {
        report.release_type = cause->release_type;
        report.sip_status = cause->sip_status;
        report.custom = cause->custom;
    }
    notify(report);
}

std::optional<std::int32_t> session_system::media_failure_code() const {
    const std::int32_t reason = release_reason_;
    return reason != 0 ? std::optional(reason) : std::nullopt;
}

void session_system::record_pstn_carrier(const rmp::custom_params& custom) {
    if (!create_info_->is_pstn()) return;
    for (const auto& [parameter, key] : {std::pair("carrier", pstn_carrier), std::pair("callzone", pstn_call_zone)}) {
        if (std::string value; custom.headers.get(value, "O-PSTN-Info", parameter))
            callstat_addstats(callstat(), key, value.c_str());
    }
}

void session_system::add_frame_rate_sample(std::int32_t frames_per_second) {
    if (frame_rate_samples_ == most_frame_rate_samples) return;
    ++frame_rate_samples_;
    frame_rate_sum_ += frames_per_second;
}

void session_system::write_frame_rate_average() {
    if (find_stream(streams_, vokla_media_video) == nullptr) return;
    const double average = frame_rate_samples_ > 0 ? frame_rate_sum_ / frame_rate_samples_ : 0;
    callstat_replacestats_int(callstat(), average_frame_rate, static_cast<std::int32_t>(average));
}

std::string session_system::get_call_stat(std::int32_t key) {
    write_frame_rate_average();
    std::string text;
    callstat_getstat(callstat(), key, text);
    return text;
}

bool session_system::owns_stream(const media_stream* stream) const {
    return holds(streams_, stream) || (is_changing_media() && holds(update_->new_streams, stream));
}

stream_list::iterator session_system::destroy_stream(stream_list& list, stream_list::iterator position) {
    const std::shared_ptr<media_stream> stream = *position;
    position = list.erase(position);
    std::erase(awaiting_connection_, stream.get());
    stream->destroy();
    // Events that name the stream may still be queued. Freeing it after them keeps a new stream from taking its
    // address and being mistaken for it.
    post(event::stream_destroyed{.stream = stream});
    return position;
}

void session_system::destroy_streams_unless(stream_list& list, const std::function<bool(media_stream&)>& keep) {
    for (auto position = list.begin(); position != list.end();)
        position = keep(**position) ? std::next(position) : destroy_stream(list, position);
}

void session_system::destroy_all_streams(stream_list& list) {
    while (!list.empty()) destroy_stream(list, list.begin());
}

void session_system::set_stream_connection_info(bool is_rtp, media_stream* stream, const rmnet_connection_data& data) {
    if (!owns_stream(stream)) return;
    if (is_rtp && data.failed) notify_info(no_connection_code(stream->get_media_type()));
    (is_rtp ? stream->rtp_connection : stream->rtcp_connection) = data;
}

void session_system::process_connection_status(media_stream* stream, const rmnet_connection_status& status,
                                               bool is_rtp) {
    if (!owns_stream(stream)) return;
    if (is_rtp) std::erase(awaiting_connection_, stream);
    if (status.error == 0) return stream->set_transport_ready(true);
    if (is_rtp || stream->get_media_type() == vokla_media_video)
        notify_info(no_connection_code(stream->get_media_type()));
}

void session_system::process_comp_status(media_stream* stream, std::int32_t connection_type) {
    if (owns_stream(stream)) stream->set_connection_type(connection_type);
}

void session_system::process_medra_channel_error(media_stream* stream, std::int32_t error) {
    if (!owns_stream(stream)) return;
    logger("vokla::session_system::process_medra_channel_error")
        .error("medra channel error: media=[%d], error=[%d]", stream->get_media_type(), error);
    notify_info(channel_error_code(stream->get_media_type(), error));
}

void session_system::process_receiving_again(media_stream* stream) {
    if (owns_stream(stream)) notify_info(vokla_info_audio_arriving);
}

}  // namespace vokla
