/*
 * Provides the two sides of a test call and the steps that bring them together. Events that a
 * side's stream posts are moved from its queue to posted_, where a test can wait for one kind
 * without losing the others. discover and connect play the signalling between alice and bob by
 * handing descriptions over directly, with a local STUN server for the candidates.
 */
#include "fixture.h"

#include <thread>

namespace vokla {

namespace rmnet = fsm::event::rmnet;

// The queue is emptied first, so posted_ keeps the order of arrival and the oldest event with the
// id is found.
call_side::holders::iterator call_side::find(int id) {
    while (auto next = queue.next()) posted_.push_back(std::move(next));
    return std::ranges::find_if(posted_, [id](const auto& holder) { return holder->id == id; });
}

quib::sf::event_queue::holder call_side::await(int id) {
    holders::iterator found;
    // The iterator is taken anew on each try, because adding events can make the old one invalid.
    if (!test_support::eventually([&] { return (found = find(id), found != posted_.end()); })) {
        throw std::runtime_error("event " + std::to_string(id) + " did not come");
    }
    auto holder = std::move(*found);
    posted_.erase(found);
    return holder;
}

connection_info_ptr call_side::discover(const connection_info_ptr& remote) {
    stream->start_local_discovery(remote, values.p2p_disco_timeout);
    // The RTP and RTCP reports may come in either order, and the loop ends when both are stored.
    while (!stream->rtp_connection || !stream->rtcp_connection) {
        const auto report = take<rmnet::connection_info>();
        (report.is_rtcp ? stream->rtcp_connection : stream->rtp_connection) = report.data;
    }
    // Returns a separate object, so a test can edit the description without touching the stream.
    return std::make_shared<media_connection_info>(stream->get_local_connection_info().to_plain());
}

void call_side::await_transport() {
    // One status comes for RTP and one for RTCP, and both must be free of errors.
    for (int component = 0; component < 2; ++component) EXPECT_EQ(take<rmnet::connection_status>().status.error, 0);
    stream->set_transport_ready(true);
}

raw_stream::raw_stream(quib::sf::event_queue& owner, media_stream_create_info info, codec_vector codecs)
    : media_stream(owner, std::move(info), 1) {
    receive_codecs_.codecs = std::move(codecs);
    create_rtp_service(create_info_.caller);
}

void raw_stream::send(int code, std::string_view bytes) {
    // The record points at the caller's bytes, which must last until send_packet returns.
    medra_packet_event record{{}, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size())};
    send_packet(code, &record);
}

StreamTest::StreamTest()
    : root_(quib::settings::init_root(quib::settings_root::current_user, folder / "settings.ini")) {
    medra_audio_init();
    stun_.emplace(fake::stun_server::options{stun_address_});
    alice.values.sounds_directory = bob.values.sounds_directory = test_support::built_file("share/vokla/sounds");
}

StreamTest::~StreamTest() {
    // The streams use the audio engine, so they must be gone before it is freed.
    alice.stream.reset();
    bob.stream.reset();
    medra_audio_free();
    quib::settings::release_root(root_);
}

media_stream_create_info StreamTest::create_info(const call_side& side, media_ptr media) const {
    return {.stun = stun_address_,
            .stun_port = fake::stun_server::port,
            .local_ip = "127.0.0.1",
            .end_point_type = 1,
            .caller = &side == &alice,
            .media = std::move(media),
            .settings = &side.values};
}

void StreamTest::connect(const std::function<void(media_connection_info&, bool)>& edit) {
    const auto offer = alice.discover();
    // The edit comes before bob reads the offer, so he answers the changed one. The flag is true
    // for the offer and false for the answer.
    if (edit) edit(*offer, true);
    const auto answer = bob.discover(offer);
    if (edit) edit(*answer, false);
    ASSERT_TRUE(bob.stream->connect(offer));
    ASSERT_TRUE(alice.stream->connect(answer));
    alice.await_transport();
    bob.await_transport();
}

void StreamTest::start_and_stop_under_flood(const std::string& packet, const media_ptr& working,
                                            const media_ptr& failing) {
    // The thread is joined when this method returns, so bob's stream must stay in place until
    // then.
    const std::jthread flood([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            for (const int code : {medra_code_rtp_packet, medra_code_rtcp_packet})
                static_cast<raw_stream&>(*bob.stream).send(code, packet);
            std::this_thread::yield();
        }
    });
    // Each pass is one start and one stop, which makes 100 passes.
    for (int round = 0; round < 200; round += 2) {
        alice.stream->set_media_info(working);
        alice.stream->start_media();
        // The change is made while the media run. It must throw and leave them stopped, with
        // packets still pouring in.
        EXPECT_ANY_THROW(alice.stream->set_media_info(failing));
        ASSERT_FALSE(alice.stream->media_started());
    }
}

}  // namespace vokla
