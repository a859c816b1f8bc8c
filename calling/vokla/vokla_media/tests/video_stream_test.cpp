#include "vokla_media/streams/video_stream.h"

#include <unistd.h>

#include "fixture.h"
#include "test_media/pictures.h"
#include "test_support/log_capture.h"
#include "vokla_media/streams/audio_stream.h"

namespace vokla {
namespace {

using test_support::eventually;
using ::testing::ThrowsMessage;
namespace event = fsm::event;

/// An application's external renderer.
struct screen {
    vokla_video_render_info target(vokla_image_format format) {
        const auto callback = [](std::int32_t code, void* record, void* user) {
            auto& self = *static_cast<screen*>(user);
            if (code == vokla_video_size_changed) return self.sizes.put(*static_cast<vokla_video_size*>(record));
            self.lengths.put(static_cast<vokla_video_frame*>(record)->length);
        };
        return {.kind = vokla_render_external, .external = {format, callback, this}};
    }

    test_support::mailbox<vokla_video_size> sizes;
    test_support::mailbox<int> lengths;
};

media_ptr video(const std::vector<vokla_video_render_info>& targets, const std::string& camera = "unplugged") {
    const auto media = std::make_shared<video_media_info>(vokla_direction_send_receive, true);
    media->capture_devices = {{vokla_device_named, camera}};
    for (const auto& target : targets)
        media->render_devices.emplace_back(vokla_device{vokla_device_render, {}, target});
    return media;
}

/// Comes before the streams' fixture, which must go first.
struct video_equipment {
    const test_support::scoped_variable camera{"DEVAR_CAMERA", "pattern"};
    const video_binding binding;
    screen first, second, third;
};

class VideoStream : protected video_equipment, public StreamTest {
protected:
    video_stream& create(call_side& side, const media_ptr& media) {
        side.stream = std::make_unique<video_stream>(side.queue, create_info(side, media), 1);
        return static_cast<video_stream&>(*side.stream);
    }
};

struct with_window {
    test_media::test_window window{320, 240};
};

class VideoStreamOnScreen : protected with_window, public VideoStream {};

TEST_F(VideoStreamOnScreen, NegotiatesDownRendersRecordsAndTakesASnapshot) {
    const std::string recording = folder / "call.y4m";
    video_stream& ours = create(alice, video({first.target(vokla_image_i420),
                                              second.target(vokla_image_bgra32),
                                              {.kind = vokla_render_window, .window = {window.id()}},
                                              {.kind = vokla_render_file, .file_path = to_counted_string(recording)},
                                              {.kind = 9}}));
    create(bob, video({third.target(vokla_image_i420)}));
    connect([](media_connection_info& description, bool is_offer) {
        auto& h264 = *description.codecs.codecs.front();
        EXPECT_EQ(h264.fmtp, "frame_rate=30;width=352;height=288;");
        h264.fmtp = is_offer ? "frame_rate=15;width=176;height=144;" : "frame_rate=0;width=-5;height=1000;";
    });
    alice.stream->start_media();
    bob.stream->start_media();

    EXPECT_THAT(second.sizes.take(), ::testing::FieldsAre(176, 144, 176 * 4));
    EXPECT_THAT(first.lengths.take(3), ::testing::Each(176 * 144 * 3 / 2));
    EXPECT_THAT(second.lengths.take(3), ::testing::Each(176 * 144 * 4));
    EXPECT_THAT(third.sizes.take(), ::testing::FieldsAre(352, 288, 352));
    EXPECT_EQ(alice.take<event::rmch::incoming_codec_changed>().height, 144);
    EXPECT_TRUE(eventually([&] { return window.shows_bars(10); }));
    EXPECT_TRUE(eventually([&] { return test_media::read_y4m(recording).size() > 2; }));

    static_cast<video_stream&>(*bob.stream).get_snapshot(vokla_image_rgb24);
    EXPECT_FALSE(bob.has<event::rmch::video_snapshot>()) << "only windows give snapshots";
    ours.get_snapshot(vokla_image_rgb24);
    ASSERT_TRUE(alice.has<event::rmch::video_snapshot>());
    EXPECT_THAT(alice.take<event::rmch::video_snapshot>().image.to_public(),
                ::testing::FieldsAre(vokla_image_rgb24, 176, 144, ::testing::NotNull(), 176 * 144 * 3));

    const engines::audio::channel sound(engines::audio::channel_params{{medra_no_device}, {medra_no_device}});
    EXPECT_TRUE(ours.set_audio_engine(sound.handle()));
    ours.stop_media();
    EXPECT_THROW(ours.set_audio_engine(sound.handle()), quib::exception);
}

// A camera that is closed and opened again blinks, and a real one takes a moment to give pictures again.
TEST_F(VideoStream, AChangeOfTheMediaGoesOnWithTheRunningCaptureUnlessItChoosesAnotherCamera) {
    const test_support::log_capture log;
    const auto with_camera = [this](const std::string& camera) {
        return video({first.target(vokla_image_i420)}, camera);
    };
    video_stream& ours = create(alice, with_camera("pattern"));
    create(bob, video({third.target(vokla_image_i420)}));
    const medra_handle kept = ours.channel()->handle();
    std::atomic<int> captures = 0;  // A capture's first picture has a new size.
    const engines::channel_listener counting(engines::video::engine, kept, [&](int code, medra_event*) {
        if (code == medra_video_local_frame_size) ++captures;
    });
    connect();
    alice.stream->start_media();
    bob.stream->start_media();
    third.lengths.take(3);

    alice.stream->set_media_info(with_camera("pattern"));
    third.lengths.drain();
    third.lengths.take(3);
    EXPECT_EQ(ours.channel()->handle(), kept);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(log.count("creating DEVAR device: [pattern]"), 1);

    alice.stream->set_media_info(with_camera("other"));
    EXPECT_NE(ours.channel()->handle(), kept);
    alice.stream->pause_media();
    alice.stream->close_held_capture();
    EXPECT_EQ(ours.channel(), nullptr);
}

// The capture that paused media keep is the camera that the last running description chose, whatever the changes
// described in between.
TEST_F(VideoStream, ChangesWhileThePictureIsPausedAreJudgedAgainstTheCameraThatRuns) {
    const test_support::log_capture log;
    video_stream& ours = create(alice, video({first.target(vokla_image_i420)}, "pattern"));
    create(bob, video({third.target(vokla_image_i420)}));
    connect();
    alice.stream->start_media();
    bob.stream->start_media();
    third.lengths.take(3);
    const medra_handle kept = ours.channel()->handle();

    alice.stream->pause_media();
    alice.stream->set_media_info(video({first.target(vokla_image_i420)}, "other"));
    alice.stream->set_media_info(video({first.target(vokla_image_i420)}, "other"));
    alice.stream->start_media();
    EXPECT_NE(ours.channel()->handle(), kept);
    EXPECT_EQ(log.count("creating DEVAR device: [other]"), 1);
}

TEST_F(VideoStream, RawPicturesAreNoCommonCodec) {
    const auto offer = std::make_shared<media_connection_info>(rmp_media_video);
    offer->mode = rmp_mode_send_receive;
    offer->codecs.codecs = {std::make_shared<video_codec>("I420", 130), std::make_shared<video_codec>("H263", 34)};
    EXPECT_THAT([&] { create(bob, video({})).start_local_discovery(offer, 1000); },
                ThrowsMessage<quib::exception>("unable to find send video codec"));
    EXPECT_EQ(bob.take<event::media_error>().kind, event::media_error::no_send_codec);
}

TEST_F(VideoStream, AMissingCameraIsReported) {
    const test_support::scoped_variable no_camera("DEVAR_CAMERA", "none");
    create(alice, video({}));
    EXPECT_EQ(alice.take<event::media_error>().kind, event::media_error::no_device);
    EXPECT_THAT([] { find_video_device(""); }, ThrowsMessage<quib::exception>("default video camera is not found"));
}

TEST_F(VideoStream, StartingAndStoppingUnderAFloodNeverHangs) {
    create(alice, video({}));
    bob.stream = std::make_unique<raw_stream>(bob.queue, create_info(bob, video({})),
                                              codec_vector{std::make_shared<video_codec>("h264", 99)});
    connect();
    const std::string nowhere = folder / "missing/call.y4m";
    start_and_stop_under_flood("\x80\xfe" + std::string(200, '\x65'), video({first.target(vokla_image_i420)}),
                               video({{.kind = vokla_render_file, .file_path = to_counted_string(nowhere)}}));
    alice.stream->set_media_info(video({}));
    EXPECT_THAT([&] { alice.stream->start_media(); }, ThrowsMessage<quib::exception>("empty render list"));
}

using VideoModules = StreamTest;

TEST_F(VideoModules, OneThatLacksAnEntryPointCountsAsAbsentAndAudioStillWorks) {
    std::string engine = test_support::read_file(test_support::built_file("lib/libmedra_video.so"));
    for (std::size_t at; (at = engine.find("medra_video_stop_graph")) != std::string::npos;) engine[at] = 'x';
    test_support::write_file(folder / "libmedra_video.so", engine);
    ASSERT_EQ(
        symlink(test_support::built_file("lib/libdevar_video.so").c_str(), (folder / "libdevar_video.so").c_str()), 0);
    const test_support::scoped_variable camera("DEVAR_CAMERA", "pattern"), microphone("DEVAR_MICROPHONE", "tone:400"),
        speaker("DEVAR_SPEAKER", "null");

    const test_support::log_capture log;
    const video_binding binding(folder.path());
    EXPECT_FALSE(binding.has_engine());
    EXPECT_TRUE(log.contains("unable to find function: medra_video_stop_graph"));
    EXPECT_EQ(log.count("Unable to load"), 1);
    EXPECT_EQ(find_video_device("other"), "pattern");
    EXPECT_THAT([&] { video_stream(alice.queue, create_info(alice, video({})), 1); },
                ThrowsMessage<quib::exception>("unable to find MEDRA video"));

    audio_stream sound(alice.queue,
                       create_info(alice, make_media_info(vokla_media_audio, vokla_direction_send_receive, true)), 1,
                       false);
    EXPECT_NO_THROW(sound.start_media());
}

TEST_F(VideoModules, StayBoundUntilTheLastBindingHasGone) {
    {
        std::optional<video_binding> first(std::in_place);
        const video_binding second(folder.path());
        first.reset();
        EXPECT_NO_THROW(engines::video::channel(engines::video::channel_params{}));
    }
    EXPECT_THAT(devar_video_capt_device_count, ThrowsMessage<quib::exception>("unable to find DEVAR video"));
}

}  // namespace
}  // namespace vokla
