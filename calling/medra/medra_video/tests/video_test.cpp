/*
 * Runs a sending and a receiving channel against each other through the public interface, and
 * tests the image conversion and the RTP joiner on their own. Packets leave the sender through
 * `on_packet` and pass through `line`, which a test replaces before `run` to damage, lose or keep
 * them. Screens and event callbacks fill mailboxes on which the tests wait. H.264 is lossy, so
 * received pictures are compared with sent ones by their signal-to-noise ratio, not byte by byte.
 */
#include "medra/video.h"

#include <gmock/gmock.h>

#include <atomic>
#include <random>

#include "devar/video_device.h"
#include "h264_rtp.h"
#include "image.h"
#include "test_media/pictures.h"
#include "test_media/rtp.h"
#include "test_support/waiting.h"

namespace medra::video_engine {
namespace {

using test_media::best_psnr;
using test_media::image;
using test_support::eventually;
using test_support::mailbox;

// The least peak signal-to-noise ratio, in decibels, at which a received picture passes for one
// that was sent.
constexpr double recognisable_db = 28;

/// An external renderer that keeps what it is given.
struct screen {
    // The callbacks capture nothing, so that they convert to plain function pointers, and find the
    // screen through the user pointer. The screen must therefore stay where it is while a pin
    // renders to it.
    medra_video_render_pin_info target(medra_video_format format = medra_video_i420) {
        const auto on_size = [](int width, int height, int, void* self) {
            static_cast<screen*>(self)->size = {width, height};
        };
        // Gets no dimensions, so it relies on `on_size` having been called before the first frame.
        const auto on_frame = [](const std::uint8_t* data, int length, void* user) {
            auto& self = *static_cast<screen*>(user);
            self.frames.put({self.size.width, self.size.height, {data, data + length}});
        };
        return {.kind = medra_video_to_external, .external = {format, on_size, on_frame, this}};
    }

    image size;
    mailbox<image> frames;
};

// The raw entry stands first on purpose: the engine has to look past it to find the H264 one.
medra_video_codec_list h264(std::uint16_t width = 352, std::uint16_t height = 288, std::uint8_t frame_rate = 30) {
    return {{{130, "I420"}, {99, "H264", 512, 0, frame_rate, height, width}}, 2};
}

/// A channel with the pattern camera that sends to one with a screen. Neither graph runs yet.
class VideoEngine : public ::testing::Test {
protected:
    VideoEngine() {
        medra_video_init();
        const tag_devar_video_capt_device_create_info first{};
        void* const device = devar_video_capt_device_create(&first);
        const medra_video_channel_info with_camera{{medra_given_device, device}}, without{};
        sender = medra_video_create(&with_camera);
        receiver = medra_video_create(&without);
        // Given up as soon as the channels exist, so the tests also rely on the sender keeping the
        // camera alive by itself.
        devar_video_capt_device_release(device);

        const medra_video_capture_pin_info default_camera;
        const medra_output_pin_info packets;
        const medra_input_pin_info rtp;
        const auto preview = local.target(), view = remote.target();
        capture = started(sender, medra_video_create_capture_pin(sender, &default_camera));
        out = started(sender, medra_video_create_transport_output_pin(sender, &packets));
        started(sender, medra_video_create_local_rendering_pin(sender, &preview));
        in = started(receiver, medra_video_create_transport_input_pin(receiver, &rtp));
        render = started(receiver, medra_video_create_rendering_device_pin(receiver, &view));

        const auto codecs = h264();
        medra_video_update_send_codec(sender, out, &codecs);
        medra_video_update_recv_codec(receiver, in, &codecs);
        medra_video_pin_register_cb(sender, out, on_packet, this);
        for (const medra_handle channel : {sender, receiver}) medra_video_register_callback(channel, on_event, this);
    }
    // Ends the engine while the mailboxes and `line` still exist, since members are destroyed only
    // after this body and the callbacks use them.
    ~VideoEngine() override { medra_video_free(); }

    static medra_handle started(medra_handle channel, medra_handle pin) {
        EXPECT_TRUE(medra_video_pin_start(channel, pin));
        return pin;
    }

    // The receiver starts first, or it could miss the sender's opening key frame and show nothing
    // until the next one.
    void run() {
        for (const medra_handle channel : {receiver, sender})
            EXPECT_TRUE(medra_video_start(channel) && medra_video_start_graph(channel));
    }

    void receive(const std::string& packet) const {
        const medra_packet record{packet.data(), static_cast<int>(packet.size())};
        medra_video_recieved_transport_data(in, &record);
    }

    // Takes at least one picture. Nothing ties a received picture to the one it was made from, so
    // each is held against all that were shown locally and its best match counts. The last check
    // wants the first and last picture to differ, which a stream stuck on one good picture would
    // fail.
    void expect_recognisable(const std::vector<image>& received, double least_db = recognisable_db) {
        medra_video_stop(sender);  // Lets the tick that sent the last picture also show it locally.
        const auto sent = local.frames.drain();
        for (const image& each : received) EXPECT_GT(best_psnr(sent, each), least_db);
        EXPECT_LT(test_media::psnr(received.front(), received.back()), least_db) << "the picture stands still";
    }

    struct event {
        int code, first, second;
    };
    event await(int code) {
        return events.take_until([code](const event& each) { return each.code == code; });
    }

    // Set before the constructor's body runs, and so before the device is created there.
    const test_support::scoped_variable camera{"DEVAR_CAMERA", "pattern"};
    screen local, remote;
    medra_handle sender, receiver, capture, out, in, render;
    std::function<void(const std::string&)> line = [this](const std::string& packet) { receive(packet); };
    mailbox<event> events;
    // Not a mailbox: the tests read it right after asking for a snapshot, which relies on the
    // callback coming within that call.
    image snapshot;

    static void on_packet(int, medra_event* record, void* self) {
        const auto& sent = *static_cast<medra_packet_event*>(record);
        static_cast<VideoEngine*>(self)->line({sent.data, sent.data + sent.length});
    }

private:
    static void on_event(int code, medra_event* record, void* user) {
        auto& self = *static_cast<VideoEngine*>(user);
        if (code == medra_video_snapshot) {
            const auto& taken = *static_cast<medra_video_snapshot_event*>(record);
            self.snapshot = {taken.width, taken.height, {taken.data, taken.data + taken.length}};
        } else if (code == medra_video_local_frame_size || code == medra_video_incoming_format) {
            const auto& size = *static_cast<medra_video_size_event*>(record);
            self.events.put({code, size.width, size.height});
        } else if (code == medra_code_pin_error) {
            self.events.put({code, static_cast<medra_pin_error_event*>(record)->error});
        } else {
            // Whatever is left is taken for a rate event, so a further kind of event needs a
            // branch of its own above.
            self.events.put({code, static_cast<medra_video_rate_event*>(record)->frames_per_second});
        }
    }
};

TEST_F(VideoEngine, ThePatternArrivesRecognisableThoughMalformedPacketsComeWithIt) {
    std::size_t longest = 0;
    // The fixed seed makes the random bytes the same sequence in every run.
    line = [&, random = std::mt19937(3)](const std::string& packet) mutable {
        longest = std::max(longest, packet.size());
        std::string garbage(random() % 100, '\0');
        for (char& byte : garbage) byte = static_cast<char>(random());
        // The first 12 bytes are the fixed RTP header. With a good header, a bad packet has the
        // right source, payload type and sequence number, and only its payload gives it away.
        const std::string header = packet.substr(0, 12);
        for (const std::string& bad :
             {garbage, header, header + "\xe5x", header + "\x7c\x85", header + "\x78\x7f\x7fx", header + "\x1e"})
            receive(bad);
        // The real packet comes after the bad ones. Had one of them been accepted under the same
        // sequence number, this one would be dropped as a duplicate and the picture spoilt.
        receive(packet);
    };
    run();
    const auto received = remote.frames.take(15);
    EXPECT_EQ(await(medra_video_local_frame_size).first, 352);
    EXPECT_GT(await(medra_video_incoming_frame_rate).first, 0);
    expect_recognisable(received);
    // Equality shows both that no packet exceeds the limit and that long units are split into full
    // ones.
    EXPECT_EQ(longest, 1200U);
}

TEST_F(VideoEngine, ALoweredSizeAndRateAreObeyed) {
    // The odd width is deliberate: 177 is asked for and 176 must arrive, as I420 needs even sides.
    const auto lowered = h264(177, 144, 5);
    medra_video_update_send_codec(sender, out, &lowered);
    run();
    const auto received = remote.frames.take(6);
    EXPECT_THAT(await(medra_video_incoming_format), ::testing::FieldsAre(::testing::_, 176, 144));
    // Two above the rate of 5, since the reports do not fall exactly in step with the frames.
    EXPECT_LE(await(medra_video_incoming_frame_rate).first, 7);
    expect_recognisable(received, 24);

    // With no H264 entry there is nothing to encode with, so the update is refused.
    const medra_video_codec_list only_raw{{{130, "I420", 0, 0, 30, 288, 352}}, 1};
    EXPECT_FALSE(medra_video_update_send_codec(sender, out, &only_raw));
}

TEST_F(VideoEngine, AReceiverThatStartsLateOrLosesPacketsRecoversAndNeverShowsDamage) {
    // Losing the first five packets breaks the opening key frame, as if the receiver had come
    // late. It has to wait for the next one, which the sender makes after 1000 ms. Atomic, because
    // the packet callback counts down while the test looks on.
    std::atomic<int> to_lose = 5;
    line = [&](const std::string& packet) { to_lose > 0 ? void(--to_lose) : receive(packet); };
    run();
    auto received = remote.frames.take(3);
    to_lose = 1;
    // Waits until the packet is really lost, so that the test cannot end before the loss has
    // happened.
    ASSERT_TRUE(eventually([&] { return to_lose == 0; }));
    for (image& each : remote.frames.take(8)) received.push_back(each);
    expect_recognisable(received);
}

TEST_F(VideoEngine, RecordingAndSnapshotHoldTheSamePicture) {
    const test_support::temp_folder folder;
    const std::string path = folder / "call.y4m";
    const medra_video_file_pin_info file{
        {130, "I420", 0, 0, 30, 288, 352}, static_cast<int>(path.size()), path.c_str()};
    const medra_handle recorder = started(receiver, medra_video_create_file_rendering_pin(receiver, &file));
    // Before the first picture the call succeeds but brings no bytes, while an unknown format is
    // refused.
    EXPECT_TRUE(medra_video_get_snapshot(receiver, render, medra_video_i420));
    EXPECT_TRUE(snapshot.bytes.empty());
    EXPECT_FALSE(medra_video_get_snapshot(receiver, render, medra_video_no_format));

    run();
    remote.frames.take(3);
    // With no new pictures coming, the receiver's newest one settles, and the recorder goes on
    // repeating it.
    medra_video_stop(sender);
    // Exact equality is possible here because both sides come from the same decoded picture and
    // the recording has the stream's own size, so nothing is scaled. It may take some ticks until
    // that picture is in the file.
    ASSERT_TRUE(eventually([&] {
        medra_video_get_snapshot(receiver, render, medra_video_i420);
        const auto recorded = test_media::read_y4m(path);
        return !recorded.empty() && recorded.back() == snapshot;
    }));

    // As after a hold, the recording goes on where it was.
    medra_video_pin_stop(receiver, recorder);
    const auto before = test_media::read_y4m(path);
    started(receiver, recorder);
    EXPECT_TRUE(eventually([&] { return test_media::read_y4m(path).size() > before.size(); }));
    // A file started afresh would begin with the latest picture instead of the first.
    EXPECT_EQ(test_media::read_y4m(path).front(), before.front());
}

TEST_F(VideoEngine, AWindowIsDrawnIntoRepaintedAndMayVanish) {
    // The target is the lower half. In a window 200 rows high it begins at row 100, so row 110
    // must show the picture and row 90 must stay black.
    medra_video_render_pin_info target{.window = {.window = 12345, .left = 0, .top = 0.5F, .right = 1, .bottom = 1}};
    {
        const test_support::scoped_variable no_display("DISPLAY", nullptr);
        EXPECT_EQ(medra_video_create_local_rendering_pin(sender, &target), 0U);
    }
    // The odd width tests the rounding in `window::draw`: the picture is scaled to 202 columns and
    // 201 of them are put on the window.
    test_media::test_window window(201, 200);
    // There is a display now, but still no window with the number given above.
    EXPECT_EQ(medra_video_create_local_rendering_pin(sender, &target), 0U);
    target.window.window = window.id();
    const medra_handle pin = started(sender, medra_video_create_local_rendering_pin(sender, &target));
    run();
    EXPECT_TRUE(eventually([&] { return window.shows_bars(110); }));
    EXPECT_THAT(window.row(90), ::testing::Each(0));

    // Without the camera no fresh picture comes, so only the paint request can bring the bars back
    // after the clearing.
    medra_video_pin_stop(sender, capture);
    window.clear();
    EXPECT_TRUE(medra_video_on_paint(sender, pin, 0));
    EXPECT_TRUE(eventually([&] { return window.shows_bars(110); }));

    window.destroy();
    // The loss is noticed only on drawing, and drawing takes a new picture, so the camera has to
    // run again.
    started(sender, capture);
    EXPECT_EQ(await(medra_code_pin_error).first, medra_error_window);
    medra_video_release(sender);
}

// A call's update or hold may give the channel another output pin. The channel stays one RTP source, whose timestamps
// must not go back, or a receiver would take the pictures that follow for late ones.
TEST_F(VideoEngine, AnotherOutputPinGoesOnWithTheSourcesTimeline) {
    mailbox<std::string> sent;
    line = [&](const std::string& packet) { sent.put(packet); };
    run();
    std::vector<std::string> before = sent.take(20);
    medra_video_release_pin(sender, out);
    // Drained after the release, so that `before` ends with the very last packet of the old pin.
    std::ranges::move(sent.drain(), std::back_inserter(before));

    const medra_output_pin_info packets;
    out = medra_video_create_transport_output_pin(sender, &packets);
    const auto codecs = h264();
    medra_video_update_send_codec(sender, out, &codecs);
    // Registered before the pin starts, or the first packet, whose number is checked below, could
    // be missed.
    medra_video_pin_register_cb(sender, out, on_packet, this);
    started(sender, out);
    const auto first = test_media::read_rtp_header(sent.take());
    const auto last = test_media::read_rtp_header(before.back());
    EXPECT_EQ(first.source, last.source);
    // The cast lets the number after 65535 be 0.
    EXPECT_EQ(first.sequence, static_cast<std::uint16_t>(last.sequence + 1));
    EXPECT_GT(test_media::timestamps_apart(last.timestamp, first.timestamp), 0);
    medra_video_stop(sender);  // Before `sent` goes.
}

TEST_F(VideoEngine, ACallbackMayReleaseItsChannel) {
    mailbox<int> threads_at_release;
    // Releases the channel from within its own packet callback. The threads are counted while the
    // channel's thread is still busy here, so once it has ended there must be one fewer.
    line = [&](const std::string&) {
        medra_video_release(sender);
        threads_at_release.put(test_support::running_threads());
    };
    run();
    const int threads = threads_at_release.take();
    // The released handle no longer works, and the last check shows that no further packet came
    // after the release.
    EXPECT_FALSE(medra_video_pin_start(sender, capture));
    EXPECT_TRUE(eventually([&] { return test_support::running_threads() == threads - 1; }));
    EXPECT_TRUE(threads_at_release.drain().empty());
}

TEST(VideoFormats, EachHasItsDocumentedLayout) {
    // Four luma bytes, then one U and one V that cover the whole 2 by 2 picture.
    const picture red{2, 2, {81, 81, 81, 81, 90, 240}};
    const std::tuple<medra_video_format, std::size_t, std::vector<int>> cases[] = {
        {medra_video_i420, 6, {81, 81, 81, 81, 90, 240}},
        {medra_video_yv12, 6, {81, 81, 81, 81, 240, 90}},
        {medra_video_bgra32, 16, {0, 0, 255, 255}},
        {medra_video_rgba32, 16, {255, 0, 0, 255}},
        {medra_video_bgr24, 12, {0, 0, 255}},
        {medra_video_rgb24, 12, {255, 0, 0}},
        {medra_video_rgb565, 8, {0, 0xF8}},
        {medra_video_argb1555, 8, {0, 0xFC}},
        {medra_video_argb4444, 8, {0, 0xFF}},
        {medra_video_yuy2, 8, {81, 90, 81, 240}},
        {medra_video_uyvy, 8, {90, 81, 240, 81}},
        {medra_video_nv12, 6, {81, 81, 81, 81, 90, 240}}};
    for (const auto& [format, size, start] : cases) {
        std::vector<std::uint8_t> room;
        const auto result = converted(red, format, room);
        ASSERT_EQ(result.size(), size) << format;
        // Compares only the leading bytes, enough to show the order of the channels, and leaves
        // room for rounding in the colour conversion. The 16-bit formats have their low byte
        // first.
        for (std::size_t i = 0; i < start.size(); ++i) EXPECT_NEAR(result[i], start[i], 2) << format;
    }
}

TEST(H264OverRtp, ReorderedAggregatesAndFragmentsAreJoinedAcrossTheSequenceWrap) {
    using data = std::vector<std::uint8_t>;
    // In sequence order these are 65534, 65535, 0 and 1, with 0 sent twice; the first copy wins,
    // so 4 is expected and 9 is not. No packet has the marker set, so it is the new timestamp of
    // the last one that ends the picture.
    const std::tuple<std::uint16_t, std::uint32_t, data> packets[] = {
        {65534, 100, {0x78, 0, 2, 0x67, 1, 0, 2, 0x68, 2}},
        {0, 100, {0x7C, 0x45, 4}},
        {65535, 100, {0x7C, 0x85, 3}},
        {0, 100, {0x7C, 0x45, 9}},
        {1, 200, {0x41, 5}}};
    depacketiser joiner;
    const auto now = depacketiser::clock::now();
    for (const auto& [sequence, timestamp, payload] : packets)
        joiner.put({false, 99, sequence, timestamp, 1, payload}, now);
    const bytes unit = joiner.take(now);
    // Each unit gets a start code. The 0x65 is in no packet: it is joined from the upper bits of
    // the fragments' first byte and the type in their second.
    EXPECT_EQ(data(unit.begin(), unit.end()), (data{0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2, 0, 0, 0, 1, 0x65, 3, 4}));
    // The picture at timestamp 200 is still open, with neither a marker nor a later timestamp to
    // end it.
    EXPECT_TRUE(joiner.take(now).empty());
}

}  // namespace
}  // namespace medra::video_engine
