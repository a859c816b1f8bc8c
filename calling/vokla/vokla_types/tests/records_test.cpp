#include <gmock/gmock.h>

#include <cstring>

#include "test_support/log_capture.h"
#include "vokla/vokla.h"
#include "vokla_types/connection_info.h"
#include "vokla_types/events/internal.h"
#include "vokla_types/events/notifications.h"
#include "vokla_types/events/requests.h"
#include "vokla_types/generic_service.h"

struct tag_example_create_info {};

namespace vokla {
namespace {

using ::testing::HasSubstr;
namespace api = fsm::event::api;

counted_string text(const char* literal) { return to_counted_string(literal); }

TEST(MediaList, SurvivesTheRoundTripWithoutTheCallersMemory) {
    std::string cookie = "secret";
    vokla_media_info video{.direction = vokla_direction_send_receive, .flag = true};
    video.capture_devices = {1, {{vokla_device_named, text("camera"), {vokla_render_window}}}};
    video.render_devices = {
        1,
        {{vokla_device_render,
          {},
          {.kind = vokla_render_flash, .flash = {2, 50000, text("a.swf"), {}, to_counted_string(cookie)}}}}};
    const vokla_media_list given{nullptr, &video, 2, {{4, false, text("Chess"), 1}, {2, true, text("CHESS"), 7}}};
    media_list_holder holder(make_media_list(given));
    cookie = "xxxxxx";

    vokla_media_list back;
    holder.to_public(back);
    EXPECT_EQ(back.audio, nullptr);
    ASSERT_NE(back.video, nullptr);
    EXPECT_TRUE(back.video->flag);
    EXPECT_EQ(to_string(back.video->capture_devices.devices[0].name), "camera");
    EXPECT_EQ(back.video->capture_devices.devices[0].render.kind, 0);
    EXPECT_EQ(back.video->render_devices.devices[0].render.flash.port, 50000);
    EXPECT_EQ(to_string(back.video->render_devices.devices[0].render.flash.cookie), "secret");
    ASSERT_EQ(back.custom_count, 1);
    EXPECT_EQ(back.custom[0].value, 7);
}

TEST(MediaList, CountsAndLengthsAreNotTrusted) {
    const auto audio = std::make_unique<vokla_media_info>();
    audio->capture_devices.count = -3;
    audio->render_devices.count = 1000;
    audio->render_devices.devices[0].name = {-5, "name"};
    vokla_media_list list{audio.get(), nullptr, -1};
    const media_vector media = make_media_list(list);
    ASSERT_EQ(media.size(), 1U);
    const auto& converted = dynamic_cast<const audio_media_info&>(*media[0]);
    EXPECT_TRUE(converted.capture_devices.empty());
    ASSERT_EQ(converted.render_devices.size(), 10U);
    EXPECT_EQ(converted.render_devices[0].name, "");

    list = {nullptr, nullptr, 12};
    for (int i = 0; i < 10; ++i) list.custom[i].name = {i + 1, "abcdefghij"};
    media_list_holder holder(make_media_list(list));
    holder.media.push_back(media[0]);
    holder.to_public(list);
    EXPECT_EQ(list.custom_count, 10);
    EXPECT_EQ(list.audio, nullptr);

    const struct {
        vokla_device_list list{11};
        vokla_device eleventh{vokla_device_named, text("last")};
    } longer;
    const device_vector devices = make_device_vector(&longer.list);
    EXPECT_EQ(devices.back().name, "last");
    EXPECT_EQ(to_public(devices).count, 10);
}

TEST(MediaList, APolledRecordingGetsACleanSecondTarget) {
    vokla_media_info video;
    std::memset(&video, 0x55, sizeof video);
    video.render_devices.count = 1;
    video.render_devices.devices[0].render.kind = vokla_render_window;
    add_polled_mode_renderer(video, nullptr);
    EXPECT_EQ(video.render_devices.count, 1);

    video.render_devices.devices[0].render.kind = vokla_render_file;
    add_polled_mode_renderer(video, nullptr);
    ASSERT_EQ(video.render_devices.count, 2);
    const device_info added(video.render_devices.devices[1]);
    EXPECT_EQ(added.name, "");
    EXPECT_EQ(added.render->external->format, vokla_image_bgra32);
}

TEST(ConnectionInfo, PlainFormKeepsCodecsAndDuplicateAttributes) {
    const rmp_audio_codec audio[] = {{110, text("speex"), 16000, 1, text("mode=8")}};
    const rmp_video_codec video[] = {{99, text("H264"), 0, text("width=176;")}};
    const rmp_custom_codec custom[] = {{42, text("ignored"), 9, {}}};
    const extension_entry candidates[] = {{text("candidate"), text("one")}, {text("candidate"), text("two")}};
    const rmp_media_description given[] = {
        {rmp_media_video, rmp_array::of<rmp_video_codec>(video), {}, rmp_mode_send_only, text("10.0.0.2"), 6000},
        {rmp_media_audio,
         rmp_array::of<rmp_audio_codec>(audio),
         {2, candidates},
         rmp_mode_send_receive,
         text("10.0.0.1"),
         5000,
         64,
         20,
         60},
        {rmp_media_custom, rmp_array::of<rmp_custom_codec>(custom), {}, rmp_mode_inactive},
        {rmp_media_none, rmp_array::of<rmp_video_codec>(video)}};
    media_connection_info_list list(rmp_array{4, 52, given});
    media_connection_info_list copy(to_plain_connection_info_list(list));

    const auto plain = to_plain_connection_info_list(copy).view<rmp_media_description>();
    EXPECT_EQ(plain[0].codecs.view<rmp_video_codec>()[0].clock_rate, 90000);
    EXPECT_EQ(to_string(plain[1].codecs.view<rmp_audio_codec>()[0].format_params), "mode=8");
    EXPECT_EQ(to_string(plain[1].attributes.view()[1].value), "two");
    EXPECT_EQ(plain[1].max_ptime, 60);
    EXPECT_EQ(plain[2].address.text, nullptr);
    EXPECT_EQ(plain[3].codecs.count, 0);
    EXPECT_EQ(select_primary_address(copy).port, 5000);

    EXPECT_TRUE(same_connection_modes(list, copy));
    swap_send_receive_modes(copy);
    EXPECT_FALSE(same_connection_modes(list, copy));
    vokla_media_list record;
    EXPECT_EQ(fill_public_media_info(copy, record), 2);
    EXPECT_EQ(record.video->direction, vokla_direction_receive_only);
    EXPECT_EQ(record.audio->direction, vokla_direction_send_receive);
    EXPECT_EQ(record.custom[0].value, 42);
    EXPECT_EQ(record.custom[1].direction, 0);
}

// A peer keeps a line that is off in its place, at port 0 and an address. At none it joins our stream at the relay, and
// custom media always give port 0, at none: those stay, and so does a custom medium alone, at the session's address.
TEST(ConnectionInfo, APeersDescriptionHasNoStreamThatItRefuses) {
    const rmp_audio_codec audio[] = {{8, text("PCMA"), 8000, 1, {}}};
    const rmp_video_codec video[] = {{99, text("H264"), 90000, {}}};
    const rmp_custom_codec custom[] = {{97, text("game"), 1, {}}};
    const auto line = [](rmp_media_type type, rmp_array codecs, const char* address, std::uint16_t port) {
        return rmp_media_description{type, codecs, {}, rmp_mode_send_receive, text(address), port};
    };
    const rmp_media_description given[] = {
        line(rmp_media_video, rmp_array::of<rmp_video_codec>(video), "10.0.0.9", 0),
        line(rmp_media_audio, rmp_array::of<rmp_audio_codec>(audio), "10.0.0.9", 9000),
        line(rmp_media_video, rmp_array::of<rmp_video_codec>(video), "0.0.0.0", 0),
        line(rmp_media_none, rmp_array::of<rmp_custom_codec>(custom), "0.0.0.0", 0),
        line(rmp_media_none, rmp_array::of<rmp_custom_codec>(custom), "10.0.0.9", 0),
        line(rmp_media_audio, rmp_array::of<rmp_audio_codec>(audio), "10.0.0.9", 0)};
    const auto kept = [](std::span<const rmp_media_description> lines) {
        const session_description peer(rmp_array::of(lines), rmp_custom_params{});
        std::vector<std::pair<rmp_media_type, std::uint16_t>> left;
        for (const auto& entry : peer.media.entries) left.emplace_back(entry->media_type, entry->port);
        return left;
    };
    EXPECT_THAT(kept(std::span<const rmp_media_description>(given)),
                ::testing::ElementsAre(std::pair{rmp_media_audio, 9000}, std::pair{rmp_media_video, 0},
                                       std::pair{rmp_media_none, 0}));
    EXPECT_THAT(kept(std::span<const rmp_media_description>(given).subspan(4, 1)),
                ::testing::ElementsAre(std::pair{rmp_media_none, 0}));
}

TEST(Codecs, TheEngineGetsWhatFitsItsRecords) {
    codec_list list(rmp_media_audio);
    list.codecs.assign(40, std::make_shared<audio_codec>(std::string(70, 'n'), 96, 8000));
    const medra_audio_codec_list engine = to_engine_audio_codecs(list);
    EXPECT_EQ(engine.count, 32);
    EXPECT_EQ(std::string(engine.codecs[31].name, 64), std::string(64, 'n'));
    EXPECT_EQ(engine.codecs[31].sample_rate, 8000);
    EXPECT_EQ(video_codec("I420", 130).to_engine().payload_type, 130);
    EXPECT_EQ(audio_payload_type("Speex", 32000), payload::unknown);
}

TEST(PstnBilling, ReadsTheRateSafely) {
    const std::pair<const char*, std::array<int, 5>> cases[] = {
        {"rate=0.0495; duration=119; session-expires=90", {true, 1, 1, 90, 49}},
        {"rate=0", {true, 0, 0, 0, 0}},
        {"bitrate=5; duration=600", {false, 0, 0, 0, 0}},
        {"rate=1e30", {true, 0, 0, 0, 0}},
        {"rate=1e999", {true, 0, 0, 0, 0}},
        {"rate=nan", {true, 0, 0, 0, 0}}};
    for (const auto& [header, expected] : cases) {
        rmp::custom_params custom;
        custom.headers.add(header, "O-PSTN-Info");
        vokla_pstn_billing billing{7, 7, 7, 7};
        const bool found = read_pstn_billing_info(custom, billing);
        EXPECT_THAT(expected, ::testing::ElementsAre(found, billing.duration_minutes, billing.billed,
                                                     billing.session_expires, billing.rate_thousandths))
            << header;
    }
}

TEST(Requests, AWrappedRequestTravelsUnderTheWrappersIdAndArrivesUnderItsOwn) {
    const test_support::log_capture log;
    quib::sf::event_queue system, call;
    system.post(fsm::event::session_api_call_t(nullptr, api::send_dtmf{.digit = 7}));
    const auto wrapper = system.next();
    EXPECT_EQ(wrapper->id, 17);
    static_cast<const fsm::event::session_api_call&>(wrapper->held).forward(call);

    const auto arrived = call.next();
    EXPECT_EQ(arrived->id, 1038);
    EXPECT_EQ(static_cast<const api::send_dtmf&>(arrived->held).digit, 7);
    EXPECT_EQ(log.text(), "vokla *: firing event: api::send_dtmf\nvokla *: firing event: session_api_call\n");
}

TEST(Requests, TheCalledPartyFollowsTheCallType) {
    const auto party = [](int type) { return call_request(nullptr, {type, {}, {}, text("bob")}).remote; };
    EXPECT_EQ(party(vokla_call_telephone).kind, party_telephone);
    EXPECT_EQ(party(vokla_call_conference).kind, party_conference);
    EXPECT_EQ(party(5).kind, party_computer);
    EXPECT_EQ(party(5).display, "bob");
}

TEST(Requests, AStatisticsReplyIsCutAndTerminated) {
    char buffer[] = "xxxxxx";
    std::int32_t result = 0;
    text_reply{buffer, -1, &result}.fill("0123456789");
    EXPECT_STREQ(buffer, "xxxxxx");
    text_reply{buffer, 4, &result}.fill("0123456789");
    EXPECT_STREQ(buffer, "012");
    EXPECT_EQ(result, 10);
}

TEST(GenericService, AFailedRegistrationReleasesTheService) {
    const test_support::log_capture log;
    using service = generic_service<tag_example_create_info, int*>;
    int releases = 0;
    const auto release = [](int* count) { ++*count; };
    EXPECT_THROW(service(nullptr, {release}), quib::exception);
    EXPECT_THROW(service(&releases, {release, [](auto...) { return 0; }}), quib::exception);
    EXPECT_EQ(releases, 1);
    { const service registered(&releases, {release}); }
    EXPECT_EQ(releases, 2);
    EXPECT_THAT(log.text(),
                HasSubstr("vokla::generic_service<struct tag_example_create_info>::~generic_service: exit"));
}

}  // namespace
}  // namespace vokla
