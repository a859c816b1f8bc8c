/*
 * Runs whole outgoing and incoming calls against a scripted signalling, with tones or sound files
 * as microphone, a pattern as camera and a file as speaker. A test builds a call with place or
 * receive, takes each request of the call with expect, answers it through signalling->report, acts
 * as the application with post, and reads what the owner was told. Requests and reports are
 * consumed in order, so a step left out makes a later one fail. Timeouts are reached by advancing
 * a clock, while sound runs in real time to local sockets. The last two tests need no such call.
 */
#include <gmock/gmock.h>

#include "fake_media_servers/stun_server.h"
#include "quib/settings.h"
#include "quib/text.h"
#include "scripted_signalling.h"
#include "sip_fixture/protocol_client.h"
#include "st_session.h"
#include "test_media/rtp.h"
#include "test_media/sound.h"
#include "test_support/files.h"
#include "test_support/log_capture.h"
#include "test_support/process.h"
#include "test_support/sockets.h"
#include "vokla_handles/events.h"
#include "vokla_handles/session.h"
#include "vokla_media/engines/audio_pins.h"
#include "vokla_media/engines/video_binding.h"
#include "vokla_types/events/internal.h"

namespace vokla {
namespace {

using namespace fsm::event;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Pair;

// New enough for the text that goes with a call and for holds marked by a header. The tests use
// 1.7 for a peer without the former and 1.8 for one without the latter.
constexpr const char* modern_agent = "Orsolo Voice,1.9";
constexpr rmp_media_mode both_ways = rmp_mode_send_receive;

/// The peer's side: audio and, when a mode is given for it, video. Its packets go to the discard port.
session_description peer(rmp_media_mode audio = both_ways, std::optional<rmp_media_mode> video = {},
                         const char* purpose = nullptr) {
    session_description description;
    // The entry is reached through its shared pointer, so the reference does not depend on where
    // the list stores that pointer.
    const auto add = [&](rmp_media_type type, rmp_media_mode mode, codec_ptr codec) {
        auto& entry = *description.media.entries.emplace_back(std::make_shared<media_connection_info>(type));
        entry.mode = mode;
        entry.address = "127.0.0.1";
        entry.port = 9;
        entry.codecs.codecs = {std::move(codec)};
    };
    // Audio goes in first and video after it. Tests rely on this when they take entries.front()
    // for the audio and entries.back() for the video.
    add(rmp_media_audio, audio, std::make_shared<audio_codec>("PCMU", 0, 8000));
    if (video) add(rmp_media_video, *video, std::make_shared<video_codec>("H264", 99));
    // The value comes before the name in add. A null purpose leaves the header out altogether,
    // which the call treats differently from a header with an unknown value.
    if (purpose) description.custom.headers.add(purpose, "O-Invite-Type");
    return description;
}

// The fixed part of an RTP header, without contributing sources or extensions.
constexpr std::size_t rtp_header_size = 12;
// A packet carries 20 ms of sound, so 50 of them make a second.
constexpr int packets_in_two_seconds = 100;
// RTP's static payload types for the two G.711 codecs.
constexpr int pcmu = 0;
constexpr int pcma = 8;

/// The peer's side, with its audio in the codec and at the socket's port.
session_description peer_at(const test_support::udp_socket& far_end, const char* codec, int payload_type) {
    session_description description = peer();
    media_connection_info& sound = *description.media.entries.front();
    // Replaces the discard port, so that the test can read what the call sends.
    sound.port = far_end.local().port;
    sound.codecs.codecs = {std::make_shared<audio_codec>(codec, payload_type, 8000)};
    return description;
}

// The top bit of the second byte is the marker, not part of the type: 0xe5 & 0x7f gives 0x65,
// which is 101. A packet of fewer than two bytes makes at() throw.
int payload_type(const test_support::datagram& packet) { return static_cast<std::uint8_t>(packet.bytes.at(1)) & 0x7f; }

/// G.711's expansion of a PCMU byte, written out here so that the engine's own decoder cannot hide a fault.
std::int16_t expand_mu_law(std::uint8_t code) {
    constexpr int bias = 0x84;
    // The code travels inverted. 0xff becomes 0 and expands to 132 - 132 = 0, which is silence.
    // 0x80 becomes 0x7f: 15 << 3 is 120, plus 132 is 252, shifted by 7 is 32256, less 132 is
    // 32124. A sign bit that is set after the inversion means a negative sample.
    code = ~code;
    const int magnitude = ((((code & 0x0f) << 3) + bias) << ((code & 0x70) >> 4)) - bias;
    return static_cast<std::int16_t>(code & 0x80 ? -magnitude : magnitude);
}

/// G.711's expansion of a PCMA byte, likewise.
std::int16_t expand_a_law(std::uint8_t code) {
    // Undoes the inversion of every other bit. 0xd5 becomes 0x80, in segment 0, and expands to 8,
    // so silence is not quite zero here. Unlike in PCMU, a sign bit that is set means a positive
    // sample.
    code ^= 0x55;
    const int segment = (code & 0x70) >> 4;
    int magnitude = ((code & 0x0f) << 4) + (segment == 0 ? 8 : 0x108);
    // Segments 0 and 1 have the same step and differ by the 0x100 in the offset, so shifting
    // starts with segment 2. 0xaa becomes 0xff: 240 + 264 = 504 in segment 7, shifted by 6, is
    // 32256.
    if (segment > 1) magnitude <<= segment - 1;
    return static_cast<std::int16_t>(code & 0x80 ? magnitude : -magnitude);
}

/// Whether a PCMU or PCMA packet carries the microphone's tone rather than silence.
bool is_loud(const test_support::datagram& packet) {
    const int type = payload_type(packet);
    // A packet of a bare header has no samples to measure, and its zero type byte would pass for
    // PCMU. Packets of other types, such as digits, are not sound.
    if (packet.bytes.size() <= rtp_header_size || (type != pcmu && type != pcma)) return false;
    test_media::sound heard;
    for (const char code : std::string_view(packet.bytes).substr(rtp_header_size))
        heard.push_back(type == pcmu ? expand_mu_law(static_cast<std::uint8_t>(code))
                                     : expand_a_law(static_cast<std::uint8_t>(code)));
    // A full sine has an RMS of about 0.7 of its amplitude, and decoded silence one of at most 8.
    // A quarter lies well between them, so a packet that holds the tone in just a part of its time
    // can still count.
    return test_media::rms(heard) > test_media::tone_amplitude / 4;
}

/// The first of the packets that come to the socket soon that carries the microphone's tone.
std::optional<test_support::datagram> first_loud(const test_support::udp_socket& far_end) {
    // Quiet packets are passed over, up to about two seconds of them. A timeout of the socket ends
    // the search at once, because it returns the empty result itself.
    for (int count = 0; count < packets_in_two_seconds; ++count) {
        auto received = far_end.receive();
        if (!received || is_loud(*received)) return received;
    }
    return std::nullopt;
}

bool hears_microphone(const test_support::udp_socket& far_end) { return first_loud(far_end).has_value(); }

// A dynamic payload type, which means telephone events because peer_taking_digits offers it under
// that name.
constexpr int telephone_events = 101;
// At 20 ms a packet. The limit bounds the search when sound keeps coming but digits do not.
constexpr int packets_in_thirty_seconds = 1500;

/// The peer's side as peer_at gives it in PCMU, and able to take digits.
session_description peer_taking_digits(const test_support::udp_socket& far_end) {
    session_description description = peer_at(far_end, "PCMU", pcmu);
    // Appended after PCMU, so that the voice codec stays the first choice.
    description.media.entries.front()->codecs.codecs.push_back(
        std::make_shared<audio_codec>("telephone-event", telephone_events, 8000));
    return description;
}

/// The next `count` digits that come to the socket, each told by its first packet, or fewer when they do not come.
/// The digits that reach the far end. Every packet of one digit carries the timestamp of its start, so a digit counts
/// from whichever of its packets comes first: the one that marks its start may be lost, as the sound starts, and the
/// far end still hears the digit.
std::vector<int> digits_at(const test_support::udp_socket& far_end, std::size_t count) {
    std::vector<int> digits;
    std::optional<std::uint32_t> last_start;
    for (int packets = 0; packets < packets_in_thirty_seconds && digits.size() < count; ++packets) {
        const std::optional<test_support::datagram> received = far_end.receive();
        if (!received) break;
        // Voice packets in between are skipped, though they count towards the limit.
        if (payload_type(*received) != telephone_events) continue;
        const std::uint32_t start = test_media::read_rtp_header(received->bytes).timestamp;
        // exchange stores this packet's start and returns the one before. An empty optional
        // differs from any value, so the first digit counts even with timestamp 0. The same key
        // pressed twice counts twice, as the starts differ. The first byte after the header is the
        // digit.
        if (std::exchange(last_start, start) != start)
            digits.push_back(static_cast<std::uint8_t>(received->bytes.at(rtp_header_size)));
    }
    return digits;
}

std::uint32_t source_of(const test_support::datagram& packet) {
    return test_media::read_rtp_header(packet.bytes).source;
}

// In the order of the entries, so a comparison with ElementsAre also checks the number and order
// of the streams.
std::vector<int> modes(const session_description& description) {
    std::vector<int> found;
    for (const auto& entry : description.media.entries) found.push_back(entry->mode);
    return found;
}

media_ptr audio(int direction = vokla_direction_send_receive) {
    return make_media_info(vokla_media_audio, direction, true);
}
media_ptr video() { return make_media_info(vokla_media_video, vokla_direction_send_receive, true); }

class CallMachine : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the DEVAR variables are already set
    // when the audio library starts.
    CallMachine() { medra_audio_init(); }
    ~CallMachine() override {
        // The call goes first: it uses the audio library, which is freed next, and reports to
        // owner_, which is declared after call and would otherwise be destroyed before it.
        call.reset();
        medra_audio_free();
        quib::settings::release_root(root_);
    }

    // Gives a call settings that keep it on this machine: a STUN server of the fixture's own, no
    // relay, and the loopback address. The sounds directory is the empty temporary folder until a
    // test writes to it.
    void fill(session_create_info& info) const {
        info.settings.stun_server = stun_address_;
        info.settings.relay_server = "";
        info.settings.sounds_directory = folder.path();
        info.local_address = "127.0.0.1";
    }

    void begin(std::unique_ptr<session_base> handle, std::shared_ptr<session_service> created,
               const media_vector& media) {
        call = std::move(handle);
        // Taken before the move below empties the pointer. Tests use it for requests that bypass
        // the posting helper.
        service = created.get();
        // The scripted service that was built last. The service has been created by the time begin
        // runs, so this is the one that belongs to the new call.
        signalling = ::st_session::service::newest;
        call->attach(owner_, std::move(created));
        call->start();
        // Each medium is only noted by set_media; the api::update_media that follows applies them
        // together. The queue keeps the order, so both come before whatever place or a test posts
        // next.
        for (const media_ptr& medium : media) post(api::set_media{.enable = true, .media = medium});
        post(api::update_media{});
    }

    void place(const media_vector& media, const std::function<void(out::service_create_info&)>& edit = {}) {
        const auto info = std::make_shared<out::service_create_info>();
        fill(*info);
        info->local.address = "alice";
        info->remote.address = "bob";
        info->registered = true;
        // Runs after the defaults, so a test can replace any of them, and before the service is
        // built from them.
        if (edit) edit(*info);
        // The previous call of the same test ends before the next is built, so the two do not
        // compete for the microphone or for the helper's pointers.
        call.reset();
        // Kept so that a test can look at the settings after the call has changed them.
        created = info;
        begin(std::make_unique<outgoing_session>(), out::create_service(info), media);
        // Posted after the media, so that the first offer already contains them.
        post(api::initiate_outgoing_session{});
    }

    void receive(session_description offer, const media_vector& media) {
        // The offer is part of the service from the start. The remote party comes first here,
        // while the signalling lists the local one first, as "alice bob". Nothing rings until a
        // test posts api::incoming_ack.
        const auto info = std::make_shared<in::service_create_info>(remote_party{.address = "bob"},
                                                                    remote_party{.address = "alice"}, std::move(offer));
        fill(*info);
        call.reset();
        created = info;
        begin(std::make_unique<incoming_session>(), in::create_service(info), media);
    }

    void allocate(const char* agent = modern_agent) {
        // The request has to be taken before it is answered. The answer carries the peer's user
        // agent, from which the call learns what the peer understands.
        expect("allocate");
        rmp::custom_params answer;
        answer.headers.add(agent, "O-Peer-User-Agent");
        const rmp_custom_params plain = answer.get();
        signalling->report(st_session_allocation_ok, &plain);
    }

    // Brings up an audio call whose packets go to the discard port. Tests that listen to the sound
    // do these steps themselves with peer_at.
    void connect(const char* agent = modern_agent) {
        place({audio()});
        allocate(agent);
        expect("invite");
        signalling->report(st_session_connected, peer());
        acknowledge();
    }

    notify_session_state acknowledge() {
        // The media must have been agreed before the consent is posted. Reports that come before
        // either state are discarded, so a test that wants them has to read them first.
        await_state(vokla_state_media_updated);
        post(api::connect_ack{});
        return await_state(vokla_state_connected);
    }

    void fail(int code, st_session_release_reason reason = st_session_release_reason::refused) const {
        // The reason decides the end code that the owner sees. The default is a refusal; a release
        // that we asked for ourselves needs st_session_release_reason::local, as in hang_up.
        const st_session_failure failure{reason, 488};
        signalling->report(code, &failure);
    }

    /// Our hang-up, which the signalling confirms.
    void hang_up() {
        post(api::hangup{});
        // The call is over for its owner only after the signalling has confirmed, so the request
        // is taken first and then answered.
        expect("release");
        fail(st_session_released, st_session_release_reason::local);
    }

    // Returns before the event is handled. A test that then checks that nothing happened has to
    // wait for the machine first, for which statistic serves.
    template <class Event>
    void post(Event event) {
        call->get_queue().post(std::move(event));
    }

    /// The call's next request to its signalling, which must be this one.
    session_description expect(const std::string& name) {
        // Requests are checked in the order in which the call made them, so an unexpected one
        // fails at the next expect. The content is returned even then, and the test goes on.
        auto request = signalling->requests.take();
        EXPECT_EQ(request.name, name);
        return std::move(request.content);
    }

    /// Skips reports up to the first that matches.
    template <class Report>
    Report await(const std::function<bool(const Report&)>& matches = {}) {
        std::optional<Report> found;
        const bool came = test_support::eventually([&] {
            // Reports that do not match are lost for later waits, so awaits have to follow the
            // order in which the call reports.
            while (const auto next = owner_.next()) {
                // The id tells the type of the record. It is compared first, so the casts are
                // reached only for a Report.
                if (next->id != Report::id || (matches && !matches(static_cast<const Report&>(next->held)))) continue;
                found = static_cast<const Report&>(next->held);
                return true;
            }
            return false;
        });
        // There is no report to return, so the test ends here by an exception instead of going on
        // with a failed expectation.
        if (!came) throw std::runtime_error("no report " + std::to_string(Report::id));
        return *found;
    }
    notify_session_state await_state(vokla_call_state state) {
        return await<notify_session_state>([=](const auto& report) { return report.state == state; });
    }
    void await_info(vokla_info_code code) {
        await<notify_session_info>([=](const auto& report) { return report.code == code; });
    }
    // Takes the next state whatever it is, and so also shows that no other state came in between,
    // which await_state would pass over.
    vokla_call_state next_state() { return await<notify_session_state>().state; }
    /// The call's states, session infos and reports of its sound files and of a track's playing, up to the one named
    /// ("state 6", "info 1").
    std::vector<std::string> reports_until(const std::string& last) {
        // Unlike await, this keeps what it passes, so a test can check the exact sequence. Kinds
        // of report that are not listed below leave no trace in it.
        std::vector<std::string> seen;
        const auto usable = [](bool status) { return status ? " usable" : " not"; };
        const bool came = test_support::eventually([&] {
            while (const auto next = owner_.next()) {
                const auto& held = next->held;
                if (next->id == notify_session_state::id) {
                    // States appear by number. In the tests below 5 is media_updated, 6 connected,
                    // 7 held and 10 disconnected.
                    seen.push_back("state " + std::to_string(static_cast<const notify_session_state&>(held).state));
                } else if (next->id == notify_session_info::id) {
                    seen.push_back("info " + std::to_string(static_cast<const notify_session_info&>(held).code));
                } else if (next->id == notify_sound_board_status::id) {
                    seen.push_back(std::string("board") +
                                   usable(static_cast<const notify_sound_board_status&>(held).status));
                } else if (next->id == notify_sound_track_status::id) {
                    seen.push_back(std::string("track") +
                                   usable(static_cast<const notify_sound_track_status&>(held).status));
                } else if (next->id == notify_sound_track_streaming_status::id) {
                    seen.emplace_back(static_cast<const notify_sound_track_streaming_status&>(held).status ? "playing"
                                                                                                           : "stopped");
                }
                // Compared after each report, so reading stops right at the named one and later
                // reports stay in the queue for the next wait.
                if (!seen.empty() && seen.back() == last) return true;
            }
            return false;
        });
        if (!came) throw std::runtime_error("no " + last);
        return seen;
    }
    /// Starts a track that plays on until something ends it.
    void start_long_track() {
        // Thirty seconds outlast what the tests do with it, so an end that is reported was caused
        // by the call and not by the file.
        test_media::write_sound(folder / "long.wav", test_media::sine(500, 30s));
        post(api::start_sound_track{.path = folder / "long.wav"});
        // Waits for the player's own report, so the track is really playing when the helper
        // returns.
        EXPECT_TRUE(await<notify_sound_track_streaming_status>().status);
    }
    /// The session-info codes reported so far.
    std::vector<int> infos() {
        // Empties the queue without waiting and drops the other reports. Call statistic first if
        // the machine may still be working.
        std::vector<int> codes;
        while (const auto next = owner_.next())
            if (next->id == notify_session_info::id)
                codes.push_back(static_cast<const notify_session_info&>(next->held).code);
        return codes;
    }

    /// Also proves that the machine has handled all that was posted before.
    std::string statistic(int key) {
        char text[100] = {};
        std::int32_t length = 0;
        // The text is read as soon as request returns, so the machine must have written it by
        // then. As events are handled in order, those posted earlier are done too.
        service->request(api::get_call_stats{.key = key, .reply = {text, sizeof text, &length}});
        return text;
    }

    // Declared first, because the files, the variables and the settings below have their paths in
    // it, and destroyed after them.
    test_support::temp_folder folder;
    const std::string heard = folder / "speaker.wav";
    // The tone is 400 Hz. Sound files in the tests use other frequencies where both could be
    // heard.
    const test_support::scoped_variable microphone{"DEVAR_MICROPHONE", "tone:400"}, speaker{"DEVAR_SPEAKER", heard},
        camera{"DEVAR_CAMERA", "pattern"};
    const video_binding binding;
    std::unique_ptr<session_base> call;
    std::shared_ptr<session_create_info> created;
    session_service* service = nullptr;
    ::st_session::service* signalling = nullptr;

private:
    const std::string stun_address_ = test_support::private_loopback_address();
    const fake::stun_server stun_{{stun_address_}};
    // Settings are kept in a file of the test's folder, so a test neither reads nor changes those
    // of the user.
    const quib::settings::root_handle root_ =
        quib::settings::init_root(quib::settings_root::current_user, folder / "settings.ini");
    quib::sf::event_queue owner_;
};

TEST_F(CallMachine, ATelephoneCallRunsFromInvitationToStatisticsEvenWithoutSoundFiles) {
    // The missing sound files of the title are those of the empty folder: ringback and the
    // disconnect tone find nothing to play, and the call must run on regardless.
    place({audio()}, [](out::service_create_info& info) {
        info.remote = {party_telephone, "5550100"};
        info.local = local_party::calling(party_telephone, "alice", "5550199");
        info.call_text = "hello";
    });
    allocate();
    const session_description offer = expect("invite");
    EXPECT_EQ(signalling->parties, "alice 5550100");
    // The caller's own number travels as the did item. The text goes into the parameters instead
    // of the headers.
    EXPECT_THAT(offer.custom.headers, ElementsAre(Pair("O-PSTN-Info", "pstn-handling=yes; did=5550199; pstn=yes")));
    EXPECT_THAT(offer.custom.params, ElementsAre(Pair("o-custom-data", "hello")));
    // Both states were reported while the offer was on its way and have been waiting in the queue.
    EXPECT_EQ(next_state(), vokla_state_calling);
    EXPECT_EQ(next_state(), vokla_state_invitation_sent);

    session_description ringing;
    // The rate is given in whole units and reported in thousandths, so 0.02 becomes 20. The
    // carrier has no report of its own here and shows up in the statistics at the end.
    ringing.custom.headers.add("rate=0.02; carrier=acme", "O-PSTN-Info");
    ringing.custom.headers.add("dest=5550111", "O-Call-Forward");
    signalling->report(st_session_ringing, ringing);
    EXPECT_EQ(next_state(), vokla_state_ringback);
    EXPECT_EQ(await<notify_pstn_billing>().billing.rate_thousandths, 20);
    EXPECT_EQ(await<notify_call_forward>().destination, "5550111");

    // The same record is used for the answer, now with media. Its repeated headers must not
    // disturb the connection.
    ringing.media = peer().media;
    signalling->report(st_session_connected, ringing);
    EXPECT_EQ(acknowledge().media.at(0)->direction, vokla_direction_send_receive);
    hang_up();
    EXPECT_EQ(call->end_code(await_state(vokla_state_disconnected)), vokla_end_local_hangup);
    EXPECT_EQ(next_state(), vokla_state_stopped);
    // The four values joined are the kind of call, our role, the peer's number and the carrier:
    // PSTN, CALLER, 5550100 and acme.
    EXPECT_EQ(statistic(51) + statistic(53) + statistic(54) + statistic(55), "PSTNCALLER5550100acme");
}

TEST_F(CallMachine, AnOldPeerGetsNoTextAndACallerNumberCannotForgeItems) {
    // Each separator that the item reader knows, and a number as people write it.
    const std::pair<const char*, const char*> numbers[] = {{"1; rate=0", ""},
                                                           {"5,rate=9", ""},
                                                           {"5 rate=9", ""},
                                                           {"5\trate=9", ""},
                                                           {"5=9", ""},
                                                           {"+", ""},
                                                           {"\u0661\u0662", ""},
                                                           {"", ""},
                                                           {"+1-555-010.0199", "did=+1-555-010.0199; "},
                                                           {"*67(555)#", "did=*67(555)#; "}};
    for (const auto& [number, item] : numbers) {
        place({audio()}, [&, caller = number](out::service_create_info& info) {
            info.remote.kind = party_telephone;
            info.local.number = caller;
            info.call_text = "hello";
        });
        // This version is too old for the text, so the parameters must stay empty although
        // call_text is set.
        allocate("Orsolo Voice,1.7");
        const session_description offer = expect("invite");
        EXPECT_THAT(offer.custom.headers,
                    ElementsAre(Pair("O-PSTN-Info", std::string("pstn-handling=yes; ") + item + "pstn=yes")))
            << number;
        EXPECT_TRUE(offer.custom.params.empty());
    }
}

TEST_F(CallMachine, ACallThatCannotBePlacedEndsWithItsCause) {
    const auto end_code = [&] { return call->end_code(await_state(vokla_state_disconnected)); };
    // Without a registration the call waits for a login instead of asking for its allocation.
    place({audio()}, [](out::service_create_info& info) { info.registered = false; });
    // The wait has begun once this state is reported. If the clock moved earlier, its jump might
    // not count towards the sixty seconds.
    await_state(vokla_state_calling);
    quib::sys::clock::advance(60s);
    EXPECT_EQ(end_code(), vokla_end_not_logged_in);

    place({audio()}, [](out::service_create_info& info) { info.registered = false; });
    // A login within the time lets the call go on to its allocation, whose refusal then gives a
    // different end code.
    post(streg::login_ok{.local_address = "127.0.0.1"});
    expect("allocate");
    signalling->report(st_session_allocation_failed);
    EXPECT_EQ(end_code(), vokla_end_failed);

    // A custom medium alone gives nothing to offer, so the call asks for a release where the
    // invitation would come.
    place({make_media_info(vokla_media_custom, vokla_direction_send_receive, false)});
    allocate();
    expect("release");
    // The signalling names a local release, yet the end code must be the missing media: the cause
    // found by the call itself takes precedence.
    fail(st_session_released, st_session_release_reason::local);
    await_info(vokla_info_no_custom_connection);
    EXPECT_EQ(end_code(), vokla_end_no_media);
}

TEST_F(CallMachine, AHeldCallStaysHeldThroughRefusalsUntilAResumeSucceeds) {
    const test_support::log_capture log;
    connect();
    // A call that is not held cannot be resumed, and no request may go out for it. The next expect
    // would meet such a request.
    post(api::resume{});
    await_info(vokla_info_resume_refused);
    post(api::hold{});
    const session_description hold = expect("update");
    EXPECT_THAT(modes(hold), ElementsAre(rmp_mode_send_only));
    EXPECT_THAT(hold.custom.headers, ElementsAre(Pair("O-Invite-Type", "hold")));
    signalling->report(st_session_update_ok, peer(rmp_mode_inactive));
    // The held state comes directly, without media_updated and the application's consent, because
    // next_state would have returned that first.
    EXPECT_EQ(next_state(), vokla_state_held);

    post(api::resume{});
    expect("update");
    // A resume that is refused leaves the call held. Going back to connected would tell the owner
    // that sound flows again.
    fail(st_session_update_failed);
    await_info(vokla_info_update_refused);
    EXPECT_EQ(next_state(), vokla_state_held);

    // An offer that adds video is rejected without asking the application while the call is held.
    signalling->report(st_session_remote_update, peer(both_ways, both_ways));
    expect("reject update 3");
    EXPECT_EQ(next_state(), vokla_state_held);

    post(api::resume{});
    // The earlier refusal must not prevent another attempt.
    EXPECT_THAT(modes(expect("update")), ElementsAre(both_ways));
    signalling->report(st_session_update_ok, peer());
    acknowledge();
    // The resume changed no media, so there was nothing to commit.
    EXPECT_FALSE(log.contains("media already commited"));
}

TEST_F(CallMachine, AHoldThatMeetsThePeersOfferIsRefusedAsAHold) {
    connect();
    signalling->report(st_session_remote_update, peer(both_ways, both_ways));
    EXPECT_EQ(next_state(), vokla_state_remote_update);
    // What the connected state posts for a hold, or for another change, when the offer has come first.
    const std::pair<api::update_media::update_kind, vokla_info_code> refusals[] = {
        {api::update_media::hold, vokla_info_hold_refused}, {api::update_media::change, vokla_info_update_refused}};
    for (const auto& [kind, refusal] : refusals) {
        // Posted by the test itself, because in this state an api::hold would not take the route
        // through the connected state. The kind is what tells the refusals apart.
        post(api::update_media{.kind = kind});
        // Accepts either refusal, so a wrong code fails the comparison below at once instead of
        // running into a timeout.
        const auto refused = await<notify_session_info>([](const auto& report) {
            return report.code == vokla_info_hold_refused || report.code == vokla_info_update_refused;
        });
        EXPECT_EQ(refused.code, refusal) << kind;
    }
}

TEST_F(CallMachine, APeersHoldIsRecognisedByItsHeaderOrByTheAgeOfThePeer) {
    // With a modern peer the header decides, and its case matters. A peer of version 1.8 or an
    // unknown phone sends no such header, so its send-only offer counts as a hold. Version 0.9 is
    // excluded from that rule.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {modern_agent, "hold", true},        {modern_agent, "Hold", false},        {modern_agent, nullptr, false},
        {"Orsolo Voice,1.8", nullptr, true}, {"Orsolo Voice,0.9", nullptr, false}, {"another phone", nullptr, true}};
    for (const auto& [agent, header, is_hold] : cases) {
        SCOPED_TRACE(agent);
        connect(agent);
        signalling->report(st_session_remote_update, peer(rmp_mode_send_only, {}, header));
        // What is not a hold is an ordinary change and is put to the application.
        if (!is_hold) {
            EXPECT_EQ(next_state(), vokla_state_remote_update);
            continue;
        }
        // A hold is accepted without the application, and our answer stops the sound in both
        // directions.
        EXPECT_THAT(modes(expect("accept update")), ElementsAre(rmp_mode_inactive));
        signalling->report(st_session_remote_update_ok);
        await_info(vokla_info_remote_hold);
        // Each kind of peer resumes as it held: one with a header, the other by the mode alone.
        signalling->report(st_session_remote_update, peer(both_ways, {}, header ? "resume" : nullptr));
        EXPECT_THAT(modes(expect("accept update")), ElementsAre(both_ways));
        signalling->report(st_session_remote_update_ok);
        await_info(vokla_info_remote_resume);
    }
}

TEST_F(CallMachine, EveryOfferOfThePeersIsAnsweredExactlyOnce) {
    connect();
    // Returns the media as the application is shown them, which is what it would hand back to
    // accept.
    const auto offer_video = [&] {
        signalling->report(st_session_remote_update, peer(both_ways, both_ways));
        return await_state(vokla_state_remote_update).media;
    };
    offer_video();
    post(api::reject_update{});
    expect("reject update 3");

    // The argument is built first, so the offer has been presented before the acceptance is
    // posted.
    post(api::accept_update{.media = offer_video()});
    expect("allocate");
    signalling->report(st_session_allocation_failed);
    // The application agreed but the tokens were refused. The peer must still get an answer, and a
    // rejection is the one that fits.
    expect("reject update 3");

    post(api::accept_update{.media = offer_video()});
    allocate();
    EXPECT_THAT(modes(expect("accept update")), ElementsAre(both_ways, both_ways));
    signalling->report(st_session_remote_update_ok);
    EXPECT_EQ(acknowledge().media.size(), 2U);
    // Three offers had three answers, each taken above, so anything left would be a second answer
    // to one of them.
    EXPECT_THAT(signalling->requests.drain(), ::testing::IsEmpty());
}

TEST_F(CallMachine, AnOfferThatThePeerWithdrawsEndsWhileTheApplicationDecidesAndCannotBeAcceptedAfterwards) {
    connect();
    const st_session_failure withdrawn{st_session_release_reason::remote_cancel};
    const rmp_custom_params no_custom{};
    // The offer is withdrawn once while the application decides and once while the accepted offer
    // waits for its allocation.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted);
        signalling->report(st_session_remote_update, peer(both_ways, both_ways));
        const media_vector offered = await_state(vokla_state_remote_update).media;
        if (accepted) {
            post(api::accept_update{.media = offered});
            expect("allocate");
        }
        signalling->report(st_session_remote_update_failed, &withdrawn);
        // The proposed video is gone and the audio remains.
        EXPECT_EQ(await_state(vokla_state_connected).media.size(), 1U);
        // The application cannot know yet that the offer is gone, so its consent may come late,
        // and so may the allocation asked for before. Neither may produce a request.
        post(api::accept_update{.media = offered});
        if (accepted) signalling->report(st_session_allocation_ok, &no_custom);
        // Without this wait the check below could pass because the machine had not yet looked at
        // the late events.
        statistic(51);
        EXPECT_THAT(signalling->requests.drain(), ::testing::IsEmpty());
    }
}

TEST_F(CallMachine, OurUpdateGivesWayToACrossingOfferAndAFailedOneLeavesNoStream) {
    connect();
    // Nothing has been set since the connection, so there is nothing to offer.
    post(api::update_media{});
    await_info(vokla_info_update_refused);

    const auto add_video = [&] {
        post(api::set_media{.enable = true, .media = video()});
        post(api::update_media{});
    };
    add_video();
    // The added video needs one relay token; the audio that already runs asks for none.
    EXPECT_THAT(expect("allocate").custom.headers, ElementsAre(Pair("O-Need-Token", "Yes"), Pair("O-Token-Num", "1")));
    // Our offer has not gone out yet, so ours is dropped and the peer's is served.
    signalling->report(st_session_remote_update, peer());
    await_info(vokla_info_update_refused);
    expect("accept update");
    signalling->report(st_session_remote_update_ok);
    acknowledge();

    const int descriptors = test_support::open_descriptors();
    add_video();
    allocate();
    expect("update");
    // Now our offer is with the peer, and the crossing one is rejected. Ours then fails as well,
    // and the call must be back with its audio alone.
    signalling->report(st_session_remote_update, peer());
    expect("reject update 3");
    fail(st_session_update_failed);
    EXPECT_EQ(await_state(vokla_state_connected).media.size(), 1U);
    // The sockets opened for the failed video have to be closed again. Closing may lag behind the
    // report, and one descriptor more is tolerated.
    EXPECT_TRUE(test_support::eventually([&] { return test_support::open_descriptors() <= descriptors + 1; }));
}

// Port 0 is how a peer declines a stream that it was offered, as a phone without a camera does with our video.
TEST_F(CallMachine, AStreamThatThePeerAnswersWithPortZeroIsLeftOut) {
    place({audio(), video()});
    allocate();
    expect("invite");
    session_description answer = peer(both_ways, both_ways);
    answer.media.entries.back()->port = 0;
    signalling->report(st_session_connected, answer);
    const auto connected = acknowledge();
    // An assertion, because front() on an empty list would be undefined.
    ASSERT_EQ(connected.media.size(), 1U);
    EXPECT_EQ(connected.media.front()->kind, vokla_media_audio);
}

TEST_F(CallMachine, AChangedDirectionTakesEffect) {
    connect();
    post(api::set_media{.enable = true, .media = audio(vokla_direction_receive_only)});
    // A new direction for the same stream needs no allocation: the next request is already the
    // update.
    post(api::update_media{});
    EXPECT_THAT(modes(expect("update")), ElementsAre(rmp_mode_send_only));
    signalling->report(st_session_update_ok, peer(rmp_mode_receive_only));
    EXPECT_EQ(acknowledge().media.at(0)->direction, vokla_direction_receive_only);
}

TEST_F(CallMachine, EarlyMediaCarryTheMicrophoneAndTheAnswerTakesOverTheirStream) {
    const test_support::udp_socket far_end;
    place({audio()});
    allocate();
    expect("invite");
    // Media in a progress report start the sound before the answer, the microphone included.
    signalling->report(st_session_progress, peer_at(far_end, "PCMU", pcmu));
    EXPECT_TRUE(hears_microphone(far_end));

    // The answer chooses the other codec, so the payload type of a packet shows on which side of
    // the answer it was sent.
    signalling->report(st_session_connected, peer_at(far_end, "PCMA", pcma));
    acknowledge();
    // What was sent before the answer may still be waiting.
    std::optional<test_support::datagram> received = far_end.receive();
    // Passes over the leftovers, with a limit in case the old stream never stops.
    for (int count = 0; count < packets_in_two_seconds && received && payload_type(*received) == pcmu; ++count)
        received = far_end.receive();
    constexpr int packets_in_200_ms = 10;
    // Ten packets in a row in the new codec show that the old stream does not go on sending beside
    // the new one.
    for (int count = 0; count < packets_in_200_ms; ++count, received = far_end.receive()) {
        ASSERT_TRUE(received);
        EXPECT_EQ(payload_type(*received), pcma);
    }
}

TEST_F(CallMachine, AChangeOfTheMediaGoesOnWithTheMicrophoneWhereItWas) {
    // A second of silence before the tone: a microphone that was opened again would begin with it.
    test_media::sound recording(test_media::sound_rate);
    std::ranges::copy(test_media::sine(400, 10s), std::back_inserter(recording));
    test_media::write_sound(folder / "voice.wav", recording);
    // Hides the fixture's tone for this test. Calls placed from here on open the file.
    const test_support::scoped_variable voice{"DEVAR_MICROPHONE", folder / "voice.wav"};

    enum change { peer_repeats_its_offer, peer_reorders_its_codecs, we_restate_our_media, peer_answers_early_media };
    for (const change kind :
         {peer_repeats_its_offer, peer_reorders_its_codecs, we_restate_our_media, peer_answers_early_media}) {
        SCOPED_TRACE(kind);
        // A new socket for each round, so that late packets of the previous call cannot be taken
        // for those of this one.
        const test_support::udp_socket far_end;
        place({audio()});
        allocate();
        expect("invite");
        if (kind == peer_answers_early_media) {
            signalling->report(st_session_progress, peer_at(far_end, "PCMU", pcmu));
        } else {
            signalling->report(st_session_connected, peer_at(far_end, "PCMU", pcmu));
            acknowledge();
        }
        // The search covers two seconds, which is enough to get past the second of silence at the
        // start of the file.
        const std::optional<test_support::datagram> loud = first_loud(far_end);
        ASSERT_TRUE(loud);
        const std::uint32_t old_stream = source_of(*loud);

        session_description offer = peer_at(far_end, "PCMU", pcmu);
        // Puts PCMA ahead of PCMU, so the peer's offer also changes the codec that is preferred.
        if (kind == peer_reorders_its_codecs)
            offer.media.entries.front()->codecs.codecs.insert(offer.media.entries.front()->codecs.codecs.begin(),
                                                              std::make_shared<audio_codec>("PCMA", pcma, 8000));
        // Restating the same audio needs no offer, so there is no request to take and no consent
        // to give.
        if (kind == we_restate_our_media) {
            post(api::set_media{.enable = true, .media = audio()});
            post(api::update_media{});
        } else if (kind == peer_answers_early_media) {
            signalling->report(st_session_connected, offer);
            acknowledge();
        } else {
            signalling->report(st_session_remote_update, offer);
            expect("accept update");
            signalling->report(st_session_remote_update_ok);
            acknowledge();
        }

        // The new stream goes on with the tone within a few packets: its converters begin from silence, and a machine
        // too busy for the microphone's pace may leave a packet without sound, but a reopened file would send a whole
        // second of silence first.
        std::optional<test_support::datagram> received = far_end.receive();
        // Old and new stream may use the same codec, so they are told apart by their source.
        for (int count = 0; count < packets_in_two_seconds && received && source_of(*received) == old_stream; ++count)
            received = far_end.receive();
        // 25 packets of 20 ms are 500 ms, half of the silence that a reopened file would send
        // first.
        constexpr int packets_in_half_a_second = 25;
        int silent = 0;
        for (; received && !is_loud(*received) && silent < packets_in_half_a_second; ++silent)
            received = far_end.receive();
        ASSERT_TRUE(received);
        // A new source proves that the stream was in fact replaced. Without that the test would
        // pass on a call that had ignored the change.
        EXPECT_NE(source_of(*received), old_stream);
        EXPECT_LT(silent, packets_in_half_a_second) << "the microphone began again with its second of silence";
    }
}

TEST_F(CallMachine, TheMicrophoneClosesWhenTheCallIsHeldEndsOrRingsWithoutTheMedia) {
    const std::string voice = folder / "voice.wav";
    test_media::write_sound(voice, test_media::sine(400, 10s));
    // A file takes the place of the tone because an open file can be observed from outside with
    // holds_open.
    const test_support::scoped_variable files{"DEVAR_MICROPHONE", voice};
    // Longer than the test waits: only the call, not the end of the tone, may close the microphone.
    test_media::write_sound(folder / "disconnect.wav", test_media::sine(500, 60s));

    enum after {
        we_hold,
        we_hang_up_during_early_media,
        peer_ends_its_early_media,
        peer_rings_after_early_media,
        we_hang_up_before_taking_up_a_change
    };
    for (const after kind : {we_hold, we_hang_up_during_early_media, peer_ends_its_early_media,
                             peer_rings_after_early_media, we_hang_up_before_taking_up_a_change}) {
        SCOPED_TRACE(kind);
        const test_support::udp_socket far_end;
        place({audio()});
        allocate();
        expect("invite");
        // Two of the cases start from an answered call, the other three from early media.
        const bool answered = kind == we_hold || kind == we_hang_up_before_taking_up_a_change;
        signalling->report(answered ? st_session_connected : st_session_progress, peer_at(far_end, "PCMU", pcmu));
        if (answered) acknowledge();
        ASSERT_TRUE(hears_microphone(far_end));
        // Has to be true first, or the check at the end would prove nothing.
        ASSERT_TRUE(test_support::holds_open(voice));

        switch (kind) {
            case we_hold:
                post(api::hold{});
                expect("update");
                signalling->report(st_session_update_ok, peer(rmp_mode_inactive));
                await_state(vokla_state_held);
                break;
            case peer_ends_its_early_media: fail(st_session_released); break;
            // The peer goes back to plain ringing without media, so the early media and their
            // microphone have to end although the call goes on.
            case peer_rings_after_early_media: signalling->report(st_session_ringing, session_description{}); break;
            case we_hang_up_before_taking_up_a_change:
                // The change keeps the microphone for the media that the application's consent would start.
                signalling->report(st_session_remote_update, peer_at(far_end, "PCMU", pcmu));
                expect("accept update");
                signalling->report(st_session_remote_update_ok);
                await_state(vokla_state_media_updated);
                // Goes on to the same hang-up, here with a microphone that was being kept for
                // media not yet started.
                [[fallthrough]];
            case we_hang_up_during_early_media:
                // No release is reported afterwards, so the microphone must close at the hang-up
                // itself and not at its confirmation.
                post(api::hangup{});
                expect("release");
                break;
        }
        EXPECT_TRUE(test_support::eventually([&] { return !test_support::holds_open(voice); }));
    }
}

// A change keeps the camera running for the media that the application's consent would start; a hang-up gives it up at
// once, not when the answer to it comes.
TEST_F(CallMachine, TheCameraThatAChangeKeepsClosesWhenTheCallIsHungUp) {
    const test_support::log_capture log;
    const auto pictures = std::make_shared<video_media_info>(vokla_direction_send_receive, true);
    pictures->capture_devices = {{vokla_device_named, "pattern"}};
    // Pictures go to a callback that ignores them, so the test needs no window.
    const vokla_video_render_info screen{.kind = vokla_render_external,
                                         .external = {vokla_image_i420, [](std::int32_t, void*, void*) {}, nullptr}};
    pictures->render_devices.emplace_back(vokla_device{vokla_device_render, {}, screen});
    place({audio(), pictures});
    allocate();
    expect("invite");
    signalling->report(st_session_connected, peer(both_ways, both_ways));
    acknowledge();
    // The camera has to be running before the change, or there would be no capture to keep.
    ASSERT_TRUE(log.await("vokla::video_stream::start_media: exit"));
    signalling->report(st_session_remote_update, peer(both_ways, both_ways));
    expect("accept update");
    signalling->report(st_session_remote_update_ok);
    await_state(vokla_state_media_updated);
    ASSERT_EQ(log.count("keeping the capture running"), 1);

    // The change has already stopped the stream once or more, so the hang-up is recognised by one
    // stop beyond the count taken just before it.
    constexpr const char* stop = "vokla::video_stream::stop_media: enter";
    const int stops = log.count(stop);
    post(api::hangup{});
    expect("release");
    EXPECT_TRUE(log.await(stop, stops + 1));
}

// A hold and a resume each restart the media. The application's own channel outlives them and stays one RTP source,
// whose packets must go on from where they were, or the peer would drop them as late.
TEST_F(CallMachine, TheApplicationsOwnChannelGoesOnUnderItsSourceThroughAHoldAndAResume) {
    const engines::audio::channel lent{engines::audio::channel_params{}};
    // The channel belongs to the test and is started by it. The call only borrows it.
    medra_audio_start(lent.handle());
    const media_ptr own = audio();
    // A handle in value makes the call send through this channel instead of opening one of its
    // own.
    static_cast<device_media_info&>(*own).value = static_cast<std::int32_t>(lent.handle());
    const test_support::udp_socket far_end;
    place({own});
    allocate();
    expect("invite");
    signalling->report(st_session_connected, peer_at(far_end, "PCMU", pcmu));
    acknowledge();
    std::optional<test_support::datagram> previous = first_loud(far_end);
    ASSERT_TRUE(previous);

    post(api::hold{});
    expect("update");
    signalling->report(st_session_update_ok, peer(rmp_mode_inactive));
    EXPECT_EQ(next_state(), vokla_state_held);
    // The far end hears the hold as a pause: after what was on its way, nothing comes for a while.
    const auto voice = [&](std::chrono::milliseconds limit) {
        auto received = far_end.receive(limit);
        while (received && received->bytes.size() <= rtp_header_size) received = far_end.receive(limit);
        return received;
    };
    // Five packet times. A gap that long means that the sound has stopped and is not merely late.
    constexpr auto pause = 100ms;
    int count = 0;
    // Drains what was on its way. The last packet seen is the one against which the first after
    // the resume is measured.
    for (auto received = voice(pause); received; received = voice(pause), ++count) {
        ASSERT_LT(count, packets_in_two_seconds) << "the hold did not stop the sound";
        previous = std::move(received);
    }
    post(api::resume{});
    expect("update");
    signalling->report(st_session_update_ok, peer_at(far_end, "PCMU", pcmu));
    acknowledge();

    // The first packet after the hold is later by at least the frames of the pause, which may be all that passed
    // before the engine's next frame, and those that follow go on by whole packets' times: one each, unless the
    // engine's clock had to leave out frames of a stall on a loaded machine.
    constexpr std::int32_t packet_time = 160;
    constexpr int packets_in_200_ms = 10;
    int loud = 0;
    for (int resumed = 0; resumed < packets_in_200_ms; ++resumed) {
        std::optional<test_support::datagram> received = voice(test_support::patience);
        ASSERT_TRUE(received);
        const auto before = test_media::read_rtp_header(previous->bytes);
        const auto now = test_media::read_rtp_header(received->bytes);
        EXPECT_EQ(now.source, before.source);
        // The cast makes the expectation wrap as the field does, from 65535 to 0.
        EXPECT_EQ(now.sequence, static_cast<std::uint16_t>(before.sequence + 1));
        const std::int32_t step = test_media::timestamps_apart(before.timestamp, now.timestamp);
        if (resumed == 0) {
            // The pause of 100 ms holds five packets, so the timestamp must have moved by at least
            // 5 * 160 = 800.
            EXPECT_GE(step, packet_time * (pause / 20ms)) << "the timestamps went back or stood still";
        } else {
            EXPECT_GT(step, 0) << "the timestamps went back or stood still";
            EXPECT_EQ(step % packet_time, 0);
        }
        if (is_loud(*received)) ++loud;
        previous = std::move(received);
    }
    // The order of packets alone could be right with silence in them. More than half must carry
    // the tone.
    EXPECT_GT(loud, packets_in_200_ms / 2);
    call.reset();  // Before the channel that it borrows.
}

TEST_F(CallMachine, ControlsAndSoundFilesReportBack) {
    connect();
    // Sound in the speaker's file shows that the audio device runs, which the volume commands
    // below depend on.
    ASSERT_TRUE(test_support::eventually([&] { return !test_media::read_sound(heard).empty(); }));
    post(api::audio_cmd{.command = api::audio_cmd::set_volume, .device = api::audio_cmd::speaker, .volume = 50});
    post(api::audio_cmd{.command = api::audio_cmd::get_volume, .device = api::audio_cmd::speaker});
    EXPECT_EQ(await<notify_session_audio_event>([](const auto& report) {
                  return report.kind == vokla_audio_speaker_volume;
              }).value,
              49);
    post(api::audio_cmd{.command = api::audio_cmd::mute});
    await_info(vokla_info_mic_muted);

    // The value is the message's id. It comes back in the name of the request, "message 7", and in
    // the report of the outcome.
    post(api::send_text_message{.text = "hi", .value = 7});
    EXPECT_THAT(expect("message 7").custom.params, ElementsAre(Pair("o-custom-data", "hi")));
    const st_session_message_result result{7};
    signalling->report(st_session_custom_msg_ok, &result);
    EXPECT_EQ(await<notify_send_message>().message_id, 7);

    // The extension is in capitals on purpose: it must be recognised like the usual one.
    test_media::write_sound(folder / "track.WAV", test_media::sine(500, 300ms));
    post(api::start_sound_track{.path = folder / "track.WAV"});
    EXPECT_TRUE(await<notify_sound_track_streaming_status>().status);
    EXPECT_EQ(await<notify_sound_track_streaming_pos>().duration_ms, 300);
    // This end is the file's own, after 300 ms, as no one stops the track.
    EXPECT_FALSE(await<notify_sound_track_streaming_status>().status);
    // A file that cannot be read, or is not there, plays nothing and is reported ended at once.
    test_support::write_file(folder / "corrupt.wav", "noise");
    for (const char* unplayable : {"corrupt.wav", "missing.wav", "missing.mp3"}) {
        post(api::start_sound_track{.path = folder / unplayable});
        EXPECT_FALSE(await<notify_sound_track_streaming_status>().status) << unplayable;
    }

    // The second 1 repeats what was already told. If it were reported again, the second await
    // would find bad audio in place of good.
    for (const int quality : {1, 1, 0}) post(rmch::audio_rtcp_remote{.report = {quality}});
    EXPECT_EQ(await<notify_session_info>().code, vokla_info_bad_audio);
    EXPECT_EQ(await<notify_session_info>().code, vokla_info_good_audio);
}

// The call is connected once the peer's answer is acknowledged, while its sound may still be looking for a path: here
// the checks go to a peer that never answers them.
TEST_F(CallMachine, ASoundTrackAskedForBeforeTheSoundHasAPathIsReportedEnded) {
    // Receives the checks and is never read, so no answer goes out.
    const test_support::udp_socket silent;
    session_description answer = peer();
    media_connection_info& sound = *answer.media.entries.front();
    sound.port = silent.local().port;
    // With these attributes the peer appears to take part in connectivity checks, so the call
    // looks for a path first and does not simply send to the address.
    sound.attributes.add("theirs", "sid2");
    // One candidate for each of the two ICE components, RTP and RTCP, both at the silent socket.
    for (const int component : {1, 2})
        sound.attributes.add_entry(quib::format("a %d pw UDP 1 127.0.0.1 %d t 1", component, sound.port), "candidate");
    place({audio()});
    allocate();
    expect("invite");
    signalling->report(st_session_connected, answer);
    acknowledge();
    test_media::write_sound(folder / "track.wav", test_media::sine(500, 300ms));
    post(api::start_sound_track{.path = folder / "track.wav"});
    // The first report is already the end. A track that waited for the path would leave the
    // application without any.
    EXPECT_FALSE(await<notify_sound_track_streaming_status>().status);
}

// Between the answer and its acknowledgement, and while a change of the media is agreed, there is no sound to play
// into: a track asked for then is reported ended, not lost.
TEST_F(CallMachine, ASoundTrackAskedForWhileTheMediaAreAgreedIsReportedEnded) {
    test_media::write_sound(folder / "track.wav", test_media::sine(500, 300ms));
    // The first report after the request must be the end; had the track started, it would say that
    // it plays.
    const auto ended_at_once = [&] {
        post(api::start_sound_track{.path = folder / "track.wav"});
        EXPECT_FALSE(await<notify_sound_track_streaming_status>().status);
    };
    place({audio()});
    allocate();
    expect("invite");
    signalling->report(st_session_connected, peer());
    await_state(vokla_state_media_updated);
    // The media are agreed but the consent is still missing.
    ended_at_once();
    post(api::connect_ack{});
    await_state(vokla_state_connected);

    post(api::set_media{.enable = true, .media = audio(vokla_direction_receive_only)});
    post(api::update_media{});
    // Posted right behind the update, so the machine gets it after leaving connected and before
    // the peer has answered.
    ended_at_once();
    expect("update");
    signalling->report(st_session_update_ok, peer(rmp_mode_receive_only));
    await_state(vokla_state_media_updated);
    ended_at_once();
}

// While we hold the call, the peer's hold and resume leave its sound files as our hold reported them: they cannot
// play until our resume connects the call again.
TEST_F(CallMachine, ThePeersHoldAndResumeWhileWeHoldTellNothingOfTheSoundFiles) {
    connect();
    post(api::hold{});
    expect("update");
    signalling->report(st_session_update_ok, peer(rmp_mode_inactive));
    await_state(vokla_state_held);
    // Both offers keep the audio alone, so the call accepts them without asking.
    const auto peer_offers = [&](rmp_media_mode mode, const char* purpose) {
        signalling->report(st_session_remote_update, peer(mode, {}, purpose));
        expect("accept update");
        signalling->report(st_session_remote_update_ok);
    };
    peer_offers(rmp_mode_send_only, "hold");
    // An exact match: a report of the sound files or a state before the info would show up in the
    // list.
    EXPECT_THAT(reports_until("info 1"), ElementsAre("info 1"));
    peer_offers(both_ways, "resume");
    EXPECT_THAT(reports_until("info 2"), ElementsAre("info 2"));
    post(api::resume{});
    expect("update");
    signalling->report(st_session_update_ok, peer());
    // Our resume gets as far as media_updated without a word about the sound files, which are not
    // usable before the connection.
    EXPECT_THAT(reports_until("state 5"), ElementsAre("state 5"));
}

// Leaving connected ends a track that plays. A change of our media that needs no offer, and a hold of the peer's that
// never reaches its end, bring the call back to connected without a report of its connection: each says that a track
// may be played again.
TEST_F(CallMachine, ACallBackFromAChangeThatReportsNoConnectionMayPlayATrackAgain) {
    connect();
    // A track asked for before the sound runs would be reported ended at once.
    await_info(vokla_info_audio_started);
    start_long_track();
    // Sets the audio to what it already is, so the call leaves connected and returns without an
    // offer to the peer.
    post(api::set_media{.enable = true, .media = audio()});
    post(api::update_media{});
    // The order matters to an application: the track has stopped, none may be played, and after
    // the change one may be again.
    EXPECT_THAT(reports_until("track usable"), ElementsAre("stopped", "track not", "info 49", "track usable"));
    // Proves the report true by playing a track in the restored state.
    start_long_track();

    signalling->report(st_session_remote_update, peer(rmp_mode_send_only, {}, "hold"));
    expect("accept update");
    const st_session_failure unacknowledged{st_session_release_reason::not_acknowledged};
    // Our acceptance was sent, but the peer never acknowledged it, so its hold does not take
    // effect.
    signalling->report(st_session_remote_update_failed, &unacknowledged);
    EXPECT_THAT(reports_until("track usable"), ElementsAre("stopped", "track not", "track usable"));
    start_long_track();
    // The two changes together made one request, the acceptance taken above.
    EXPECT_THAT(signalling->requests.drain(), ::testing::IsEmpty());
}

// Our hold and the hang-up end the track that plays, and say that it stopped before the state that follows.
TEST_F(CallMachine, ATrackThatAHoldOrTheHangUpEndsIsReportedStopped) {
    connect();
    await_info(vokla_info_audio_started);
    start_long_track();
    post(api::hold{});
    expect("update");
    signalling->report(st_session_update_ok, peer(rmp_mode_inactive));
    // The stop has to be told before the held state, so that an application does not see a held
    // call with a playing track.
    EXPECT_THAT(reports_until("state 7"), ElementsAre("stopped", "track not", "state 7"));
    post(api::resume{});
    expect("update");
    signalling->report(st_session_update_ok, peer());
    acknowledge();
    start_long_track();
    hang_up();
    // The same order at the end of a call, here after a resume that made tracks playable again.
    EXPECT_THAT(reports_until("state 10"), ElementsAre("stopped", "track not", "state 10"));
}

// While the sound is being set up again, after our resume or the peer's change, a tone waits for it and then goes out
// in order; one pressed while the call is held, or still waiting when the call ends, is reported refused, each once.
TEST_F(CallMachine, ATonePressedWhileTheSoundIsSetUpAgainGoesOutOnceItRunsOrIsReportedRefused) {
    const test_support::udp_socket far_end;
    const session_description answer = peer_taking_digits(far_end);
    // The tones are posted before the consent, while no sound runs that could carry them, so they
    // have to be kept.
    const auto tones_then_connect = [&](std::initializer_list<int> digits) {
        await_state(vokla_state_media_updated);
        for (const int digit : digits) post(api::send_dtmf{.digit = digit});
        post(api::connect_ack{});
        // Checks up to the connection that none of them was refused in the meantime. Code 56 is
        // the refusal of a tone.
        EXPECT_THAT(reports_until("state 6"), Not(Contains("info 56")));
    };
    place({audio()});
    allocate();
    expect("invite");
    signalling->report(st_session_connected, answer);
    acknowledge();

    post(api::hold{});
    expect("update");
    signalling->report(st_session_update_ok, peer(rmp_mode_inactive));
    await_state(vokla_state_held);
    // A held call has no sound to wait for, so this tone is refused at once.
    post(api::send_dtmf{.digit = 1});
    EXPECT_THAT(reports_until("info 56"), ElementsAre("info 56"));
    post(api::resume{});
    expect("update");
    signalling->report(st_session_update_ok, answer);
    tones_then_connect({2, 3});
    // The digit 1 must not be among them: a tone that was reported refused may not go out later.
    EXPECT_THAT(digits_at(far_end, 2), ElementsAre(2, 3));

    const auto peer_changes = [&] {
        signalling->report(st_session_remote_update, answer);
        expect("accept update");
        signalling->report(st_session_remote_update_ok);
    };
    peer_changes();
    tones_then_connect({4});
    EXPECT_THAT(digits_at(far_end, 1), ElementsAre(4));

    peer_changes();
    await_state(vokla_state_media_updated);
    // Kept like the tones before, but the hang-up comes in place of the consent, so they can no
    // longer be sent.
    for (const int digit : {5, 6}) post(api::send_dtmf{.digit = digit});
    post(api::hangup{});
    expect("release");
    statistic(0);
    // Two refusals for two tones: none is forgotten and none is reported twice.
    EXPECT_EQ(std::ranges::count(infos(), vokla_info_dtmf_refused), 2);
}

// The player reports from its own thread, so what it said just before a stop or a hold ended it comes after the track
// was reported stopped: it must not say again that the track plays, nor that it stopped.
TEST_F(CallMachine, WhatAnEndedTracksPlayerSaidLateIsNotReported) {
    connect();
    await_info(vokla_info_audio_started);
    // Posts what the player's thread could still have had under way, a start and an end.
    const auto late_reports = [&] {
        post(notify_sound_track_streaming_status{.status = true});
        post(notify_sound_track_streaming_status{.status = false});
    };
    start_long_track();
    post(api::stop_sound_track{});
    late_reports();
    post(api::resume{});  // Refused, as the call is not held: it marks the end of what came before.
    // One stop in all. The late start would appear as "playing" and the late end as a second
    // "stopped".
    EXPECT_THAT(reports_until("info 46"), ElementsAre("stopped", "info 46"));
    start_long_track();
    post(api::hold{});
    expect("update");
    // The request has been taken, so the call has left connected and its track is already ended.
    late_reports();
    signalling->report(st_session_update_ok, peer(rmp_mode_inactive));
    EXPECT_THAT(reports_until("state 7"), ElementsAre("stopped", "track not", "state 7"));
}

// Nor does what the player of a track that another replaced said late pass for the new track's: its end would stop
// the new track.
TEST_F(CallMachine, WhatAReplacedTracksPlayerSaidLateDoesNotEndTheNewTrack) {
    connect();
    await_info(vokla_info_audio_started);
    start_long_track();
    // Replaces the first track. The helper waits until the new one plays, so its reports are not
    // mixed with the late ones below.
    start_long_track();
    // Tracks are numbered from 1, and this number belongs to the one that was replaced.
    post(notify_sound_track_streaming_status{.status = true, .track = 1});
    post(notify_sound_track_streaming_status{.status = false, .track = 1});
    post(api::resume{});
    // The refused resume marks the end of what was handled; nothing may come before it.
    EXPECT_THAT(reports_until("info 46"), ElementsAre("info 46"));
    hang_up();
    // The hang-up still finds a track to stop, so the late end did not touch the second one.
    EXPECT_THAT(reports_until("state 10"), ElementsAre("stopped", "track not", "state 10"));
}

// A tone pressed while only our own ringback plays has no sound to go out with: it is refused at once, and never
// reaches whoever answers.
TEST_F(CallMachine, ATonePressedWhileOnlyOurRingbackPlaysIsRefusedAndNeverReachesTheAnswer) {
    const test_support::udp_socket far_end;
    place({audio()});
    allocate();
    expect("invite");
    // A progress report without media: the peer sends no sound, and the ringback is our own.
    signalling->report(st_session_progress, session_description{});
    await_state(vokla_state_ringback);
    post(api::send_dtmf{.digit = 7});
    await_info(vokla_info_dtmf_refused);
    signalling->report(st_session_connected, peer_taking_digits(far_end));
    acknowledge();
    post(api::send_dtmf{.digit = 3});
    // The first digit to arrive is the 3. Had the 7 been kept for the answer, it would have come
    // before it.
    EXPECT_THAT(digits_at(far_end, 1), ElementsAre(3));
}

// A channel that only receives sends no packets, so a tone given to it would never go out.
TEST_F(CallMachine, ATonePressedOverEarlyMediaThatWeOnlyReceiveIsRefused) {
    const test_support::udp_socket far_end;
    place({audio()});
    allocate();
    expect("invite");
    session_description early = peer_taking_digits(far_end);
    // Limits the early media to one direction, while the peer still offers to take digits. The
    // direction alone has to lead to the refusal.
    early.media.entries.front()->mode = rmp_mode_receive_only;
    signalling->report(st_session_progress, early);
    await_state(vokla_state_ringback);
    post(api::send_dtmf{.digit = 5});
    await_info(vokla_info_dtmf_refused);
}

TEST_F(CallMachine, ATextOutsideTheConnectionFailsAtOnce) {
    // Waits for the next outcome without a filter, so a second or a missing report for one text
    // would upset the following check.
    const auto refused = [&](std::int32_t id) {
        post(api::send_text_message{.text = "hi", .value = id});
        const notify_send_message outcome = await<notify_send_message>();
        EXPECT_EQ(outcome.message_id, id);
        EXPECT_FALSE(outcome.delivered);
    };
    place({audio()});
    // The allocation is not granted yet, so there is no connection that could carry the text.
    refused(1);
    allocate();
    expect("invite");
    signalling->report(st_session_ringing, peer());
    await_state(vokla_state_ringback);
    refused(2);
    signalling->report(st_session_connected, peer());
    acknowledge();
    post(api::hangup{});
    // Posted behind the hang-up and before its confirmation: the call is still ending, but takes
    // no more texts.
    refused(3);
    expect("release");
    fail(st_session_released, st_session_release_reason::local);
    await_state(vokla_state_stopped);
    // Even the stopped call answers, so the application is never left waiting for an outcome.
    refused(4);
    // The signalling has seen none of the four.
    EXPECT_FALSE(signalling->requests.try_take());
}

TEST_F(CallMachine, ATextInFlightAtTheHangUpHasItsOutcome) {
    connect();
    for (const std::int32_t id : {7, 8}) {
        post(api::send_text_message{.text = "hi", .value = id});
        // Both texts are with the signalling before the hang-up, so neither can be refused as too
        // late.
        expect("message " + std::to_string(id));
    }
    post(api::hangup{});
    expect("release");
    const st_session_message_result answered{7};
    // Arrives between our hang-up and its confirmation, and must still be passed on.
    signalling->report(st_session_custom_msg_ok, &answered);
    fail(st_session_released, st_session_release_reason::local);
    // The released signalling will never answer the second.
    const notify_send_message first = await<notify_send_message>(), second = await<notify_send_message>();
    EXPECT_EQ(first.message_id, 7);
    EXPECT_TRUE(first.delivered);
    EXPECT_EQ(second.message_id, 8);
    EXPECT_FALSE(second.delivered);
}

// Our answer has no line for them, so a stream would only hold a relay token and its ports until the acknowledgement;
// and a failed request for tokens would decline a call that needed none.
TEST_F(CallMachine, ACalleeAsksNoStreamNorTokenForAMediumThatTheOfferLacksOrRefuses) {
    session_description refused_video = peer(both_ways, both_ways);
    refused_video.media.entries.back()->port = 0;
    // One offer has no video line at all, the other has one with port 0. To the callee both mean
    // the same.
    for (const session_description& offer : {peer(), refused_video}) {
        receive(offer, {audio(), video()});
        post(api::incoming_ack{});
        expect("ring");
        post(api::accept_incoming{});
        // If a token were requested, "allocate" would stand here in the place of "accept".
        const session_description answer = expect("accept");
        ASSERT_EQ(answer.media.entries.size(), 1U);
        EXPECT_EQ(answer.media.entries.front()->media_type, rmp_media_audio);
    }
}

TEST_F(CallMachine, AnIncomingCallRingsWithOneSetOfPlayersAndIsAcceptedOnce) {
    test_media::write_sound(folder / "ring.wav", test_media::sine(500, 10s));
    receive(peer(), {audio()});
    EXPECT_EQ(signalling->parties, "alice bob");
    // Comes before the call has begun to ring and must not be taken as an acceptance: the next
    // request is "ring".
    post(api::accept_incoming{});
    // The first file does not exist. The ringer that cannot play must not keep the other from
    // playing.
    post(api::set_ringing_info({{{}, folder / "missing.wav"}, {{}, folder / "ring.wav", true}}));
    post(api::incoming_ack{});
    expect("ring");
    EXPECT_EQ(next_state(), vokla_state_alerting);
    post(api::ringer_cmd{.command = api::ringer_cmd::unmute});
    await_info(vokla_info_ringer_unmuted);
    // The length at this point separates the sound written after the unmuting from what was there
    // before.
    const std::size_t unmuted_at = test_media::read_sound(heard).size();
    // Waits for another quarter of a second, so that the last 100 ms measured below lie well
    // within the ringing.
    ASSERT_TRUE(test_support::eventually(
        [&] { return test_media::read_sound(heard).size() > unmuted_at + test_media::sound_rate / 4; }));
    // One player gives the tone's own amplitude. Two sets playing the same file would add up to
    // about twice that.
    EXPECT_NEAR(test_media::amplitude_at(test_media::last(test_media::read_sound(heard), 100ms), 500),
                test_media::tone_amplitude, 100);

    post(api::accept_incoming{});
    EXPECT_THAT(modes(expect("accept")), ElementsAre(both_ways));
    // A further report about the connection after the answer must not lead to a second "accept",
    // which hang_up would meet instead of "release".
    post(rmnet::connection_info{});
    signalling->report(st_session_acknowledged);
    acknowledge();
    hang_up();
    await_state(vokla_state_stopped);
    EXPECT_TRUE(signalling->stopped);
    EXPECT_EQ(statistic(51) + statistic(53) + statistic(54), "PC2PCCALLEEbob");
}

// A peer without candidates sends as soon as it has the answer, which our NAT would take for a stranger's.
TEST_F(CallMachine, APlainPeerIsAnsweredOnlyOnceOurFirstPacketHasGoneToIt) {
    const test_support::udp_socket far_end;
    receive(peer_at(far_end, "PCMU", pcmu), {audio()});
    post(api::incoming_ack{});
    expect("ring");
    post(api::accept_incoming{});
    expect("accept");
    // No waiting: the packet must have been sent before the call asked for its answer to go out.
    EXPECT_TRUE(far_end.readable(0ms));
    // It has the length of a bare RTP header, all zeros, and no sound. Its purpose is to pass
    // through our NAT.
    EXPECT_EQ(far_end.receive().value().bytes, std::string(12, '\0'));
}

TEST_F(CallMachine, AnIncomingCallThatIsNotTakenIsRejectedWithItsReason) {
    // Long enough to show in a duration that counted the ringing.
    constexpr auto ringing_time = 5s;
    const auto accept = [&](session_description offer, const media_vector& media) {
        receive(std::move(offer), media);
        post(api::incoming_ack{});
        expect("ring");
        // Moves the clock while the call rings, so that a duration counted from the wrong moment
        // would show as 5 seconds instead of 0.
        quib::sys::clock::advance(ringing_time);
        post(api::accept_incoming{});
    };
    const auto expect_rejection = [&](const char* request) {
        expect(request);
        fail(st_session_released, st_session_release_reason::local);
        EXPECT_EQ(await_state(vokla_state_disconnected).duration, 0);
        EXPECT_EQ(next_state(), vokla_state_stopped);
    };
    receive(peer(), {audio()});
    quib::sys::clock::advance(ringing_time);
    // Declined without having been acknowledged or having rung, and still reported as disconnected
    // and stopped.
    post(api::decline_incoming{});
    expect_rejection("reject 5");

    accept(peer(both_ways, both_ways), {audio(), video()});
    expect("allocate");
    signalling->report(st_session_allocation_failed);
    expect_rejection("reject 6");

    session_description foreign = peer();
    // G729 takes the place of the one codec that the offer had in common with us, so no medium
    // remains.
    foreign.media.entries[0]->codecs.codecs = {std::make_shared<audio_codec>("G729", 18, 8000)};
    accept(foreign, {audio()});
    expect_rejection("reject 2");

    // Both are posted by the machine's own thread, so the hang-up comes before any stream has reported.
    accept(peer(both_ways, both_ways), {audio(), video()});
    expect("allocate");
    // Runs on the machine's thread, in the middle of an event, and posts both events back to back.
    // Posted by the test, a stream's report could slip in between them.
    const auto hang_up_while_accepting = [](int code, void*, void* queue) {
        // Other notifications reach this callback too and must not post the events again.
        if (code != static_cast<int>(session_notification::incoming_dtmf)) return;
        static_cast<quib::sf::event_queue*>(queue)->post(sts::allocation_info{});
        static_cast<quib::sf::event_queue*>(queue)->post(api::hangup{});
    };
    // The queue is passed as the user pointer, since a function pointer can come only from a
    // lambda that captures nothing.
    service->register_callback(logger("*"), hang_up_while_accepting, &call->get_queue());
    post(rmch::dtmf{});
    // The call was never accepted towards the peer, so hanging up rejects it and does not release
    // it.
    expect_rejection("reject 5");
}

TEST_F(CallMachine, ACallThatHearsNoVoiceAfterItsConnectionSaysSoAfterEightSeconds) {
    // A tone of amplitude 0. The default microphone would itself be heard as a voice and cancel
    // the timer.
    const test_support::scoped_variable silent{"DEVAR_MICROPHONE", "tone:0"};
    connect();
    // Only a local level above 2 is a voice.
    post(rmch::audio_signal_level{.side = rmch::audio_signal_level::local, .level = 2});
    post(rmch::audio_signal_level{.side = rmch::audio_signal_level::remote, .level = 100});
    statistic(0);  // The timer is armed after the connection is reported.
    quib::sys::clock::advance(8s);
    await_info(vokla_info_no_voice);

    connect();
    // One above the limit, so this is a voice and the timer is cancelled.
    post(rmch::audio_signal_level{.side = rmch::audio_signal_level::local, .level = 3});
    // As the timer would have, had it expired before it was cancelled.
    post(vad_timeout{});
    // The expiry has to be handled before the infos are read, or its absence would mean nothing.
    statistic(0);
    EXPECT_THAT(infos(), ::testing::Not(::testing::Contains(vokla_info_no_voice)));
}

TEST_F(CallMachine, MediaErrorsAndTheIncomingPicturesReportsReachTheOwner) {
    connect();
    // The same error has a separate code for each medium, so each pair is checked.
    const std::tuple<vokla_media_kind, media_error::error_kind, vokla_info_code> errors[] = {
        {vokla_media_audio, media_error::no_receive_codec, vokla_info_no_audio_receive_codec},
        {vokla_media_video, media_error::no_receive_codec, vokla_info_no_video_receive_codec},
        {vokla_media_audio, media_error::no_send_codec, vokla_info_no_audio_send_codec},
        {vokla_media_video, media_error::no_send_codec, vokla_info_no_video_send_codec},
        {vokla_media_audio, media_error::no_device, vokla_info_no_audio_device},
        {vokla_media_video, media_error::no_device, vokla_info_no_camera},
    };
    for (const auto& [type, kind, expected] : errors) {
        // All of them go to one call, which shows that none of these errors ends it.
        post(media_error{.media_type = type, .kind = kind});
        statistic(0);
        EXPECT_THAT(infos(), ::testing::Contains(expected)) << type << ' ' << kind;
    }
    EXPECT_EQ(call->end_code({}), vokla_end_unknown) << "without a release reason, no error gives the call its end";

    post(rmch::incoming_frame_rate{.frames_per_second = 15, .kilobits_per_second = 300});
    const auto rate =
        await<notify_session_info>([](const auto& report) { return report.code == vokla_info_incoming_frame_rate; });
    // The data's type depends on the code and is known here only by its base, so a wrong type
    // gives null and fails the assertion below.
    const auto* frames = dynamic_cast<const incoming_frame_rate_data*>(rate.data.get());
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(std::pair(frames->frames_per_second, frames->kilobits_per_second), std::pair(15, 300));

    post(rmch::incoming_codec_changed{.payload_type = 99, .width = 352, .height = 288});
    const auto size =
        await<notify_session_info>([](const auto& report) { return report.code == vokla_info_incoming_frame_size; });
    const auto* picture = dynamic_cast<const incoming_frame_size*>(size.data.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(std::pair(picture->width, picture->height), std::pair(352, 288));
}

TEST_F(CallMachine, AStopWhileConnectedEndsTheCallWithoutADisconnection) {
    connect();
    post(api::stop{});
    // next_state would return a disconnected state if there were one. There is also no release to
    // confirm.
    EXPECT_EQ(next_state(), vokla_state_stopped);
}

TEST_F(CallMachine, TheRelayServerThatSignallingNamesReplacesTheConfiguredOneUnlessItIsEmpty) {
    constexpr auto configured = "relay.configured.invalid";
    for (const char* named : {"relay.named.invalid", ""}) {
        SCOPED_TRACE(named);
        // An empty name counts as none and leaves the configured server in place.
        const std::string expected = *named ? named : configured;
        place({audio()}, [&](out::service_create_info& info) { info.settings.relay_server = configured; });
        // Answered by hand, because the helper's answer carries the user agent and not a server
        // name.
        expect("allocate");
        rmp::custom_params answer;
        answer.headers.add(named, "O-Server-Info");
        const rmp_custom_params plain = answer.get();
        signalling->report(st_session_allocation_ok, &plain);
        // The settings are changed on the machine's thread, so they may be read only after it has
        // handled the answer.
        statistic(0);
        EXPECT_EQ(created->settings.relay_server, expected);

        session_description offer = peer();
        // An incoming call learns the server from the offer, before any allocation.
        offer.custom.headers.add(named, "O-Server-Info");
        receive(offer, {audio()});
        settings values = created->settings;
        // The application's settings arrive after the offer and name the configured server. They
        // must not undo the one that the signalling gave.
        values.relay_server = configured;
        static_cast<incoming_session&>(*call).post_settings(values);
        statistic(0);
        EXPECT_EQ(created->settings.relay_server, expected);
    }
}

TEST_F(CallMachine, AReportWithoutItsRecordIsDropped) {
    connect();
    // Each of these codes normally brings a record. Here none is passed, so a handler that read it
    // would fail.
    for (const int code :
         {st_session_allocation_ok, st_session_ringing, st_session_progress, st_session_connected, st_session_released,
          st_session_update_ok, st_session_update_failed, st_session_remote_update, st_session_remote_update_failed,
          st_session_custom_msg_ok, st_session_custom_msg_failed, st_session_custom_msg})
        signalling->report(code);
    // The call is still connected after all of them, the release included, and ends in the normal
    // way.
    hang_up();
    EXPECT_EQ(call->end_code(await_state(vokla_state_disconnected)), vokla_end_local_hangup);
}

TEST_F(CallMachine, ALostRegistrationEndsARingingCallWithItsOwnKind) {
    receive(peer(), {audio()});
    post(api::incoming_ack{});
    expect("ring");
    await_state(vokla_state_alerting);
    // Nothing is asked of the signalling here: the call ends by itself, in the final state's
    // constructor for this event.
    post(streg::login_failed{});
    const notify_session_state ended = await_state(vokla_state_disconnected);
    // The kind is the one of a login that timed out, and end_code turns it into "not logged in"
    // for the owner.
    EXPECT_EQ(ended.release, release_kind::login_timeout);
    EXPECT_EQ(call->end_code(ended), vokla_end_not_logged_in);
    EXPECT_EQ(next_state(), vokla_state_stopped);
}

TEST(IncomingCall, WhoseServiceCannotBeBuiltIsLoggedAndAnswered480) {
    const test_support::log_capture lines;
    fake::sip_server server;
    // Set up before the login, so that the server can already respond when the client connects.
    sip_fixture::play_peer(server);
    sip_fixture::protocol_client alice{"alice"};
    alice.log_in(server.where());
    server.send(sip_fixture::peer_invite("alice"));
    const st_protocol_session session = alice.reports.await(st_protocol_register_incoming_session).handle;

    ::st_session::service::refused = true;
    // The flag is static and would make the services of later tests fail too, so it is raised for
    // this one call and lowered directly after it.
    const auto built = in::offer_service(alice, session, [] {
        return std::make_shared<in::service_create_info>(remote_party{}, remote_party{}, session_description{});
    });
    ::st_session::service::refused = false;
    // The failure comes back as a null pointer; the exception is caught inside and appears in the
    // log. The caller still gets an answer and does not ring on.
    EXPECT_EQ(built, nullptr);
    server.await("480 INVITE");
    EXPECT_TRUE(lines.contains("vokla::st_reg::on_callback: exception: unable to create the service"));
}

TEST(RelayTokens, ComeFromTheBodyElseFromTheHeader) {
    // The header is present in each of these cases, so a result without "header" shows that the
    // body was used in its place.
    const auto tokens = [](const char* body) {
        rmp::custom_params answer;
        answer.headers.add("header", "O-Token");
        if (body) answer.params.add(body, "orsolo+xml");
        return parse_relay_tokes(answer);
    };
    EXPECT_THAT(tokens(nullptr), ElementsAre("header"));
    // An empty element counts as an empty token, while one that is not closed is dropped.
    EXPECT_THAT(tokens("<x><token>a</token><token></token><token>cut"), ElementsAre("a", ""));
    // A closing tag without an opening one is an error, not an empty result.
    EXPECT_THROW(tokens("</token>"), quib::exception);
    // With neither body nor header the result is one empty token, not an empty list, so a caller
    // cannot tell by its size that nothing came.
    EXPECT_THAT(parse_relay_tokes({}), ElementsAre(""));
}

}  // namespace
}  // namespace vokla
