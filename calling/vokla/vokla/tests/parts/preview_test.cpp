/*
 * Puts the local camera preview through its outcomes: shown in a window, captured as a picture,
 * recorded to a file, refused for a bad path, and started with no camera. Each test has its own
 * service and client, starts the preview and then takes vokla_ev_local_video_status to learn how
 * that went. What reaches the window or the file is polled with eventually.
 */
#include <gtest/gtest.h>

#include "call_fixture/client.h"
#include "test_media/pictures.h"

using namespace call_fixture;
using test_support::eventually;

namespace {

constexpr vokla_device default_camera{.kind = vokla_device_default};

TEST(Preview, StartsRendersTakesASnapshotAndStops) {
    test_media::test_window window(320, 240);
    const voice_service service;
    client alice(service, "alice");
    vokla_video_render_info target{.kind = vokla_render_window};
    target.window.window = window.id();

    vokla_start_local_video(alice, &default_camera, &target);
    alice.take(vokla_ev_local_video_status, vokla_local_video_frame_size);
    EXPECT_TRUE(eventually([&] { return window.shows_bars(60); }));

    vokla_local_video_get_snapshot(alice, vokla_image_rgb24);
    const vokla_video_snapshot taken = alice.take(vokla_ev_video_snapshot).snapshot;
    // An empty image must end the test here, because taken.data[0] is read further down.
    ASSERT_GT(taken.length, 0);
    // Three bytes a pixel and no padding between rows: a 320 by 240 picture would take 230400
    // bytes.
    EXPECT_EQ(taken.length, taken.width * taken.height * 3);

    vokla_stop_local_video(alice);
    alice.take(vokla_ev_local_video_status, vokla_local_video_stopped);
    // The image outlives the preview.
    EXPECT_LT(std::count(taken.data, taken.data + taken.length, taken.data[0]), taken.length);
    vokla_video_free_snapshot(alice, nullptr, &taken);
}

TEST(Preview, RecordsAndSaysWhyItCannotStart) {
    const voice_service service;
    client alice(service, "alice");
    const std::string recording = service.file("me.y4m"), nowhere = service.file("missing/me.y4m");

    const vokla_media_info unwritable = recorded_video(nowhere);
    // Nothing here creates the directory missing/, so this start fails, and the same client must
    // still be able to start afterwards.
    vokla_start_local_video(alice, &default_camera, &unwritable.render_devices.devices[0].render);
    alice.take(vokla_ev_local_video_status, vokla_local_video_start_failed);

    const vokla_media_info video = recorded_video(recording);
    vokla_start_local_video(alice, &default_camera, &video.render_devices.devices[0].render);
    EXPECT_TRUE(eventually([&] { return test_media::read_y4m(recording).size() > 1; }));
}

TEST(Preview, ReportsAMissingCamera) {
    const voice_service service;
    // Set before the client exists and kept until it is gone, since locals are destroyed in
    // reverse order.
    const test_support::scoped_variable no_camera("DEVAR_CAMERA", "none");
    client alice(service, "alice");
    const vokla_video_render_info target{};
    vokla_start_local_video(alice, &default_camera, &target);
    alice.take(vokla_ev_local_video_status, vokla_local_video_no_camera);
}

}  // namespace
