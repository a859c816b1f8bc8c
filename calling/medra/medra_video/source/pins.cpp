/*
 * Moves pictures through a channel, one tick at a time. Sources put the newest camera or decoded
 * picture into the shared channel state and mark it fresh; sinks then encode and send it, hand it
 * to the application, draw it or record it. Pins ask for their next tick with `wake_by`, and one
 * that meets an error stops itself and reports it. Listeners and callbacks may stop a pin in the
 * midst of its work, which is why `started()` is asked again in several places.
 */
#include "pins.h"

#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "medra_core/codec_name.h"

namespace medra::video_engine {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t rtp_inbox_size = 512;
constexpr std::size_t rtcp_inbox_size = 8;
/// A receiver cannot ask for a key frame, so this is the longest that it waits after a late start or a loss.
constexpr auto key_frame_interval = 1000ms;

/// Updates `known` and says whether it was different.
bool size_changed(std::pair<int, int>& known, const picture& now) {
    // The exchange stores the new size and yields the old one. Sizes begin as 0 by 0, so the first
    // picture counts as a change.
    return std::exchange(known, {now.width, now.height}) != std::pair(now.width, now.height);
}

template <class Visitor>
void for_each_h264(const medra_video_codec_list& list, Visitor visit) {
    for (int i = 0; i < std::min(list.count, medra_max_codecs); ++i) {
        // The bound on the payload type matters to `rtp_input_pin`, which uses it as an index into
        // a bitset of just that range.
        if (is_named(list.codecs[i].name, "H264") && list.codecs[i].payload_type <= highest_payload_type)
            visit(list.codecs[i]);
    }
}

/// A call rebuilds its pins at every hold, so only a process's first recording to a file starts it afresh.
bool is_first_recording(const std::string& path, const std::string& header) {
    // The header is part of the key, so the first recording to a path in another size or rate
    // starts the file afresh instead of adding frames that the old header misdescribes.
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> recorded;
    const std::lock_guard lock(mutex);
    return recorded.emplace(path, header).second;
}

}  // namespace

void pin::fail(const channel_state& channel, medra_error error) {
    stop();
    report_error(channel.listeners, error);
}

frame_pacer::frame_pacer(int frames_per_second) : period_(time_point::duration(1s) / std::max(frames_per_second, 1)) {}

bool frame_pacer::take(time_point now) {
    // At 25 frames per second the period is 40 ms. With a frame due at 100 ms, one at 110 passes
    // and the next is due at 140, so small delays do not add up. One at 200 makes the next due at
    // 220, so no burst follows a gap.
    if (now < due_) return false;
    // Counting from up to half a frame ago lets a camera of the same rate through although its pictures come unevenly.
    due_ = std::max(due_, now - period_ / 2) + period_;
    return true;
}

// Sources

bool capture_pin::on_start() {
    stream_ = camera_->open();
    return stream_ != nullptr;
}

void capture_pin::collect(channel_state& channel) {
    const picture& newest = channel.captured.newest;
    const auto result = stream_->read(channel.captured.newest);
    // Must return at once: stopping the pin resets `stream_`, which the next line uses.
    if (result == devar::camera_stream::result::failed) return fail(channel, medra_error_camera);
    channel.wake_by(stream_->next_due());
    if (result == devar::camera_stream::result::new_picture) {
        channel.captured.fresh = true;
        ++frames_;
        if (size_changed(size_, newest)) {
            channel.listeners.notify(medra_video_local_frame_size,
                                     medra_video_size_event{{0, id()}, newest.width, newest.height});
        }
    }
    // The size listener may have stopped the pin. The exchange starts the count for the next
    // report.
    if (channel.rates_due && started()) {
        channel.listeners.notify(medra_video_local_frame_rate,
                                 medra_video_rate_event{{0, id()}, std::exchange(frames_, 0)});
    }
}

rtp_input_pin::rtp_input_pin(const std::function<void()>& wake)
    : input_pin(rtp_inbox_size, [wake](bytes data) {
          if (const auto packet = parse_rtp(data); packet && packet->marker) wake();
      }) {}

void rtp_input_pin::set_codecs(const medra_video_codec_list& list) {
    h264_types_.reset();
    for_each_h264(list, [this](const medra_video_codec& codec) { h264_types_.set(codec.payload_type); });
}

void rtp_input_pin::collect(channel_state& channel) {
    for (const inbox::packet& arrived : take_packets()) accept(channel, arrived);
    // A packet is held for the playout delay, which gives late ones time to fall into place. With
    // a delay of 100 ms, one that arrived at 1000 ms can be taken from 1100 on; adding the delay
    // to the next cut-off gives that tick's time back.
    const auto cut_off = std::chrono::steady_clock::now() - channel.playout_delay;
    // Every unit that is due gets decoded, though only the last picture stays in the feed, because
    // later pictures build on earlier ones. Each is valid only until the next `take`.
    for (bytes unit; started() && !(unit = depacketiser_.take(cut_off)).empty();) decode(channel, unit);
    if (const auto next = depacketiser_.next_cut_off()) channel.wake_by(*next + channel.playout_delay);

    if (channel.rates_due && started()) {
        // Payload bytes since the last report, without RTP headers: 50000 bytes make 400 kilobits.
        const auto kilobits = static_cast<int>(std::exchange(bytes_, 0) * 8 / 1000);
        channel.listeners.notify(medra_video_incoming_frame_rate,
                                 medra_video_rate_event{{0, id()}, std::exchange(frames_, 0), kilobits});
    }
}

void rtp_input_pin::accept(channel_state& channel, const inbox::packet& arrived) {
    const auto packet = parse_rtp(arrived.data());
    // Checked before the session hears of the packet, so malformed or unwanted ones leave its
    // state alone. `depacketiser::put` also relies on the payload check.
    if (!packet || !h264_types_[packet->payload_type] || !is_h264_payload(packet->payload)) return;
    const auto origin = channel.session.on_packet(*packet, arrived.arrival(), video_clock_rate);
    if (origin == rtp_session::origin::stranger) return;
    // The held packets and sequence numbers belong to the former source. A fresh depacketiser
    // waits for the new one's key frame.
    if (origin == rtp_session::origin::new_peer) depacketiser_ = {};
    payload_type_ = packet->payload_type;
    bytes_ += packet->payload.size();
    depacketiser_.put(*packet, arrived.arrival());
}

void rtp_input_pin::decode(channel_state& channel, bytes access_unit) {
    if (!decoder_) decoder_.emplace();
    const picture& newest = channel.received.newest;
    if (!decoder_->decode(access_unit, channel.received.newest)) return;
    channel.received.fresh = true;
    ++frames_;
    if (size_changed(size_, newest)) {
        channel.listeners.notify(medra_video_incoming_format,
                                 medra_video_size_event{{payload_type_, id()}, newest.width, newest.height});
    }
}

rtcp_input_pin::rtcp_input_pin() : input_pin(rtcp_inbox_size) {}

void rtcp_input_pin::collect(channel_state& channel) {
    for (const inbox::packet& arrived : take_packets()) channel.session.on_report(arrived.data(), arrived.arrival());
}

// Sinks

bool transport_output_pin::set_codecs(const medra_video_codec_list& list) {
    // The first usable H264 entry wins. Without one, the former encoder, payload type and pace
    // stay in force.
    const medra_video_codec* chosen = nullptr;
    for_each_h264(list, [&](const medra_video_codec& codec) { chosen = chosen ? chosen : &codec; });
    if (chosen == nullptr) return false;
    encoder_ = std::make_shared<h264_encoder>(*chosen);
    payload_type_ = chosen->payload_type;
    pacer_ = frame_pacer(chosen->frame_rate);
    return true;
}

void transport_output_pin::deliver(channel_state& channel) {
    // The pacer is asked last, since a frame that it lets through counts as sent.
    if (encoder_ && channel.captured.fresh && pacer_.take(channel.now)) send(channel);
    if (channel.report_due) emit_report(channel.session);
}

void transport_output_pin::send(channel_state& channel) {
    const auto time = std::chrono::floor<std::chrono::milliseconds>(channel.now - channel.began);
    // Begins at zero, so a new pin's first picture is a key frame.
    const bool key_frame = time >= next_key_frame_;
    const auto encoder = encoder_;  // Keeps the units alive should the packet callback change the codecs.
    if (!encoder->encode(channel.captured.newest, time, key_frame, units_)) return fail(channel, medra_error_encoder);
    // When the encoder gave no units, the deadline stays and the next picture is tried as a key
    // frame again.
    if (key_frame && !units_.empty()) next_key_frame_ = time + key_frame_interval;

    // 90 ticks per millisecond, so 40 ms become 3600. The cast wraps the value at 32 bits, as RTP
    // timestamps do.
    const auto timestamp = static_cast<std::uint32_t>(time.count() * (video_clock_rate / 1000));
    packetise(units_, [&](bytes head, bytes tail, bool is_last) {
        emit_rtp(channel.session.build_packet(payload_type_, is_last, timestamp, video_clock_rate, head, tail));
    });
}

external_pin::external_pin(side shown, const medra_video_external& target) : rendering_pin(shown), target_(target) {
    // A row of one pixel has no bytes only when the format is unknown. `deliver` uses the format
    // and both callbacks unchecked.
    if (row_bytes(target.format, 1) == 0 || target.on_size == nullptr || target.on_frame == nullptr) {
        throw std::invalid_argument("bad external renderer");
    }
}

void external_pin::deliver(channel_state& channel) {
    if (!feed(channel).fresh) return;
    const picture& newest = feed(channel).newest;
    // The size is told before the first frame that has it, as `on_frame` gets nothing but bytes.
    if (size_changed(size_, newest)) {
        target_.on_size(newest.width, newest.height, row_bytes(target_.format, newest.width), target_.user);
    }
    const auto frame = converted(newest, target_.format, room_);
    if (started()) target_.on_frame(frame.data(), static_cast<std::int32_t>(frame.size()), target_.user);
}

void window_pin::deliver(channel_state& channel) {
    // The exchange comes first so that a redraw request is used up even when a fresh picture
    // arrives in the same tick.
    const bool wanted = std::exchange(stale_, false) || feed(channel).fresh;
    if (wanted && !feed(channel).newest.empty() && !window_.draw(feed(channel).newest))
        fail(channel, medra_error_window);
}

file_pin::file_pin(side shown, const medra_video_file_pin_info& info)
    : rendering_pin(shown), format_(info.codec), pacer_(info.codec.frame_rate) {
    // I420 halves both sides for its colour planes, so 352 by 288 will do and 177 by 144 will not.
    const auto is_side = [](int length) { return length > 0 && length % 2 == 0; };
    if (!is_named(format_.name, "I420") || !is_side(format_.width) || !is_side(format_.height) ||
        format_.frame_rate == 0 || info.path == nullptr || info.path_length <= 0) {
        throw std::invalid_argument("bad recording");
    }
    path_.assign(info.path, static_cast<std::size_t>(info.path_length));
}

bool file_pin::on_start() {
    using std::to_string;
    const std::string header = "YUV4MPEG2 W" + to_string(format_.width) + " H" + to_string(format_.height) + " F" +
                               to_string(format_.frame_rate) + ":1 Ip A1:1 C420jpeg\n";
    file_.reset(std::fopen(path_.c_str(), is_first_recording(path_, header) ? "we" : "ae"));
    // Only an empty file gets the header. A recording that goes on has one already, and a second
    // among the frames would break the format.
    return file_ && (std::ftell(file_.get()) > 0 || std::fputs(header.c_str(), file_.get()) >= 0);
}

void file_pin::deliver(channel_state& channel) {
    if (feed(channel).newest.empty()) return;
    const bool due = pacer_.take(channel.now);
    // Asked after `take`, which has moved the due time on if a frame passed. Without this wish a
    // still picture would not be repeated on time.
    channel.wake_by(pacer_.next_due());
    if (!due) return;
    const auto& frame = scaled(feed(channel).newest, format_.width, format_.height, scaled_).data;
    // Flushing after each frame brings a write error to light now and lets others read the file
    // while it grows.
    const bool written = std::fputs("FRAME\n", file_.get()) >= 0 &&
                         std::fwrite(frame.data(), frame.size(), 1, file_.get()) == 1 && std::fflush(file_.get()) == 0;
    if (!written) fail(channel, medra_error_bad_file);
}

}  // namespace medra::video_engine
