// What the audio and the video engine cost in processor time, at the pace of a real call.

#include <unistd.h>
#include <wels/codec_api.h>

#include <thread>

#include "figure.h"
#include "test_media/baresip.h"
#include "vokla_media/engines/audio_pins.h"
#include "vokla_media/engines/devices.h"
#include "vokla_media/engines/video_pins.h"

namespace {

using namespace std::chrono_literals;
using test_media::cpu_seconds;

// A channel takes under 1 % of a core, in a machine whose load swings from second to second, so a few seconds of it
// are mostly noise on both sides: the window is long, and the rounds many.
double percent_of_a_core(pid_t process) {
    constexpr auto settling_time = 500ms;
    constexpr auto measured_time = 8s;
    std::this_thread::sleep_for(settling_time);
    const double before = cpu_seconds(process);
    std::this_thread::sleep_for(measured_time);
    return 100 * (cpu_seconds(process) - before) / measured_time.count();
}

medra_packet packet_of(const medra_event* record) {
    const auto& sent = *static_cast<const medra_packet_event*>(record);
    return {sent.data, sent.length};
}

/// One channel that hears what it sends, with the default settings except for echo cancellation.
double pcmu_channel() {
    using namespace vokla::engines::audio;
    const test_support::scoped_variable microphone("DEVAR_MICROPHONE", "tone:450"), speaker("DEVAR_SPEAKER", "null");
    medra_audio_init();
    const channel call{channel_params{}};
    const medra_audio_vad_info vad{1, 1};
    const medra_audio_noise_suppression_info noise{1};
    medra_audio_set_vad_info(call.handle(), &vad);
    medra_audio_set_noise_suppression_info(call.handle(), &noise);

    capture input(call, 150);
    render output(call, 150);
    rtp_in_transport_stream in(call, 0);
    out_transport_stream out(call, false, [&](int, medra_event* record) {
        const medra_packet packet = packet_of(record);
        medra_audio_recieved_transport_data(in.handle(), &packet, 0);
    });
    const medra_audio_codec_list pcmu{{{0, "PCMU", 8000, 160}}, 1};
    medra_audio_update_recv_codec(call.handle(), in.handle(), &pcmu);
    medra_audio_update_send_codec(call.handle(), out.handle(), &pcmu);
    for (vokla::engines::engine_pin* pin :
         std::initializer_list<vokla::engines::engine_pin*>{&input, &output, &in, &out})
        pin->start();
    medra_audio_start(call.handle());

    const double used = percent_of_a_core(getpid());
    medra_audio_free();
    return used;
}

double baresip_call() {
    const test_media::baresip alice("<sip:alice@127.0.0.1;transport=tcp>;regint=0");
    const test_media::baresip bob("<sip:bob@127.0.0.1;transport=tcp>;regint=0");
    alice.command("dial", "sip:bob@" + bob.sip_endpoint().text() + ";transport=tcp");
    if (!alice.await_event("CALL_ESTABLISHED")) throw std::runtime_error("no call: " + alice.output());
    return percent_of_a_core(alice.id());
}

constexpr medra_video_codec h264{99, "H264", 512, 0, 30, 288, 352};
constexpr std::size_t frame_count = 120;
/// The codecs set up their memory as the first frames pass, so neither side counts those.
constexpr std::size_t warm_up_frames = 30;
constexpr double ms_per_measured_frame = 1000.0 / (frame_count - warm_up_frames);
using frame = std::vector<std::uint8_t>;

/// Runs the pattern camera into the output pin of a channel, whose input pin gets the packets, until a renderer of the
/// `local` or the received picture has had `frame_count` frames. Gives the milliseconds used per frame.
double run_video(bool local, std::function<void(const std::uint8_t*, std::int32_t)> on_frame) {
    using namespace vokla::engines::video;
    const test_support::scoped_variable pattern("DEVAR_CAMERA", "pattern");
    const vokla::video_binding binding;
    const channel call{channel_params{}};
    test_support::mailbox<double> marks;
    decltype(on_frame) counting = [&, frames = std::size_t{0}](const std::uint8_t* data, std::int32_t length) mutable {
        if (++frames <= frame_count) on_frame(data, length);
        if (frames == warm_up_frames || frames == frame_count) marks.put(cpu_seconds(getpid()));
    };
    const external_render_device_info target{medra_video_i420, [](auto...) {},
                                             [](const std::uint8_t* data, std::int32_t length, void* user) {
                                                 (*static_cast<decltype(on_frame)*>(user))(data, length);
                                             },
                                             &counting};

    capture camera(call, vokla::engines::video::device(0).handle());
    local_render_device preview(call, target);
    render_device view(call, target);
    rtp_in_transport_stream in(call);
    out_transport_stream out(call, false, [&](int, medra_event* record) {
        const medra_packet packet = packet_of(record);
        medra_video_recieved_transport_data(in.handle(), &packet);
    });
    const medra_video_codec_list codecs{{h264}, 1};
    medra_video_update_recv_codec(call.handle(), in.handle(), &codecs);
    medra_video_update_send_codec(call.handle(), out.handle(), &codecs);
    for (vokla::engines::engine_pin* pin : std::initializer_list<vokla::engines::engine_pin*>{&camera, &in, &out})
        pin->start();
    local ? preview.start() : view.start();

    medra_video_start(call.handle());
    medra_video_start_graph(call.handle());
    const double before = marks.take();
    return (marks.take() - before) * ms_per_measured_frame;
}

double engine_frame() {
    return run_video(false, [](auto...) {});
}

/// The same frames at the same pace, with the same settings and a key frame every second.
double bare_frame() {
    std::vector<frame> frames;
    run_video(true, [&](const std::uint8_t* data, std::int32_t length) { frames.emplace_back(data, data + length); });

    ISVCEncoder* encoder = nullptr;
    ISVCDecoder* decoder = nullptr;
    WelsCreateSVCEncoder(&encoder);
    WelsCreateDecoder(&decoder);
    const SEncParamBase settings{CAMERA_VIDEO_REAL_TIME, h264.width,      h264.height,
                                 h264.bit_rate * 1000,   RC_BITRATE_MODE, h264.frame_rate};
    const SDecodingParam decoding{};
    int quiet = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    encoder->Initialize(&settings);
    decoder->Initialize(&decoding);

    double before = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto time = std::chrono::milliseconds(i * 1000 / h264.frame_rate);
        if (i == warm_up_frames) before = cpu_seconds(getpid());
        std::this_thread::sleep_until(start + time);
        std::uint8_t* const luma = frames[i].data();
        const int area = h264.width * h264.height;
        const SSourcePicture input{videoFormatI420,
                                   {h264.width, h264.width / 2, h264.width / 2},
                                   {luma, luma + area, luma + area * 5 / 4},
                                   h264.width,
                                   h264.height,
                                   time.count()};
        SFrameBSInfo encoded{};
        if (i % h264.frame_rate == 0) encoder->ForceIntraFrame(true);
        encoder->EncodeFrame(&input, &encoded);
        std::uint8_t* planes[3];
        SBufferInfo decoded{};
        decoder->DecodeFrameNoDelay(encoded.sLayerInfo[0].pBsBuf, encoded.iFrameSizeInBytes, planes, &decoded);
    }
    const double used = cpu_seconds(getpid()) - before;
    WelsDestroySVCEncoder(encoder);
    WelsDestroyDecoder(decoder);
    return used * ms_per_measured_frame;
}

const bench::figure audio("audio_channel_cpu", "% of a core", pcmu_channel, baresip_call, bench::at_most(0.6));
const bench::figure video("video_frame_cost", "ms", engine_frame, bare_frame, bench::at_most(1.25));

}  // namespace
