// Calls between one client and a peer whom the test plays message by message.

#include <gmock/gmock.h>

#include <functional>
#include <latch>

#include "quib/sys/clock.h"
#include "sip_fixture/protocol_client.h"
#include "test_support/log_capture.h"

namespace {

using namespace sip_fixture;
using namespace std::string_literals;
using fake::sip_message;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

std::string replaced(std::string text, std::string_view old, std::string_view fresh) {
    return text.replace(text.find(old), old.size(), fresh);
}

struct Call : testing::Test {
    Call() {
        play_peer(server);
        alice.log_in(server.where());
    }

    const st_session_params* offer() { return &(plain = params.to_c()); }

    sip_message invite() {
        session = st_protocol_create_session_handle(alice);
        st_protocol_create_outgoing_session(alice, session, offer());
        return server.await("INVITE");
    }

    /// Gives the ACK.
    sip_message connect() {
        server.send(invite().answer(200).with_body("application/sdp", peer_sdp));
        alice.reports.await(st_protocol_session_connected);
        st_protocol_acknowledge_outgoing_session(alice, session);
        return server.await("ACK");
    }

    /// Alice's answer to a call with that offer, which she accepts.
    sip_message accept_offer(const std::string& description) {
        server.send(peer_invite("alice").with_body("application/sdp", description));
        session = alice.reports.await(st_protocol_register_incoming_session).handle;
        st_protocol_accept_incoming_session(alice, session, offer());
        return server.await("200 INVITE");
    }

    sip_message be_called() {
        sip_message request = peer_invite("alice");
        server.send(request);
        session = alice.reports.await(st_protocol_register_incoming_session).handle;
        return request;
    }

    /// What alice has sent before she takes the next call, which shows that her connection still serves, and how
    /// many calls have rung in between.
    std::pair<std::vector<sip_message>, int> answers_and_rings() {
        const std::string marker = "marker-" + std::to_string(++markers);
        server.send(peer_invite("alice", marker));
        std::vector<sip_message> answers;
        for (sip_message sent = server.received.take(); sent["Call-ID"] != marker; sent = server.received.take())
            answers.push_back(sent);
        const std::vector<report> raised = alice.reports.drain();
        return {answers, std::count_if(raised.begin(), raised.end(), [](const report& each) {
                             return each.code == st_protocol_register_incoming_session;
                         }) - 1};
    }

    /// The codes raised by everything that the peer has sent so far.
    std::vector<int> codes() {
        server.send(peer_invite("alice", "marker-" + std::to_string(++markers)));
        std::vector<int> raised = alice.reports.codes_until(st_protocol_register_incoming_session);
        raised.pop_back();
        return raised;
    }

    /// Sends an update of ours, which is lost with the connection before its answer; then logs in again.
    sip_message lose_update() {
        st_protocol_update_session_media(alice, session, offer());
        sip_message lost = server.await("INVITE");
        server.drop_connections();
        alice.reports.await(st_protocol_register_connection_fail);
        alice.log_in(server.where());
        alice.reports.drain();
        return lost;
    }

    /// The CSeq of each message that the client has sent in that dialog since the last look.
    std::vector<std::string> sent_in(const sip_message& dialog) {
        st_protocol_create_outgoing_session(alice, st_protocol_create_session_handle(alice), offer());
        std::vector<std::string> sent;
        for (sip_message each = server.received.take(); each.kind() != "INVITE" || each["Call-ID"] == dialog["Call-ID"];
             each = server.received.take()) {
            if (each["Call-ID"] == dialog["Call-ID"]) sent.push_back(each["CSeq"]);
        }
        return sent;
    }

    const test_support::log_capture log;
    fake::sip_server server;
    protocol_client alice{"alice"};
    st_protocol::session_params params = audio_call("peer");
    st_session_params plain{};
    st_protocol_session session = 0;
    int markers = 0;
};

TEST_F(Call, TheInviteCarriesItsSdpInOrder) {
    params.local_name = "Alice A";
    params.description.media[0].bandwidth = 64;
    params.description.media[0].ptime = 20;
    params.description.media[0].attributes.add("x\r\na=forged", "evil");
    const sip_message lone = invite();
    EXPECT_THAT(lone["From"], testing::StartsWith("\"Alice%20A\" <sip:alice@"));
    EXPECT_EQ(lone["Session-Expires"] + lone["Min-SE"] + lone["Supported"], "3600;refresher=uac90timer");
    EXPECT_THAT(
        lone.body,
        testing::EndsWith(" IN IP4 127.0.0.1\r\ns=Orsolo Voice,2.0\r\nc=IN IP4 127.0.0.1\r\nb=AS:64\r\n"
                          "t=0 0\r\nm=audio 8000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\na=ptime:20\r\n"));

    params.description.media.push_back({.media_type = rmp_media_custom, .codecs = {{99, "game", 1}}});
    EXPECT_THAT(invite().body,
                testing::EndsWith("m=unknown 0 RTP/AVP 99\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:99 game/1\r\n"));
}

/// The "m=" lines of a description, each as "audio 8000".
std::vector<std::string> media_lines(const std::string& description) {
    std::vector<std::string> lines;
    for (std::size_t start = description.find("\nm="); start != std::string::npos;
         start = description.find("\nm=", start + 1))
        lines.push_back(description.substr(start + 3, description.find(" RTP/AVP", start) - start - 3));
    return lines;
}

// A peer matches each line of our answer with the line of its offer in the same place (RFC 3264 section 6): had it
// taken our audio for its video, there would be no sound.
TEST_F(Call, AnAnswerHasALineInPlaceOfEachLineOfTheOffer) {
    const std::string video_audio_text =
        replaced(peer_sdp, "m=audio", "m=video 9002 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\nm=audio") +
        "m=text 9004 RTP/AVP 98\r\na=rtpmap:98 t140/1000\r\n";
    const sip_message ok = accept_offer(video_audio_text);
    EXPECT_THAT(media_lines(ok.body), ElementsAre("video 0", "audio 8000", "text 0"));
    EXPECT_THAT(ok.body, HasSubstr("m=video 0 RTP/AVP 99\r\nc=IN IP4 127.0.0.9\r\na=rtpmap:99 H264/90000\r\nm=audio"));

    // What the peer refuses, or did not offer, is not answered.
    server.send(peer_request("ACK", ok, 1));
    params.description.media.push_back({.media_type = rmp_media_video,
                                        .codecs = {{99, "H264", 90000}},
                                        .connection_mode = rmp_mode_send_receive,
                                        .port = 8002});
    params.description.media.push_back({.media_type = rmp_media_custom, .codecs = {{97, "game", 1}}, .port = 8004});
    server.send(peer_request("INVITE", ok, 2)
                    .with_body("application/sdp", peer_sdp + "m=video 0 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\n"));
    alice.reports.await(st_protocol_session_update);
    st_protocol_accept_session_update(alice, session, offer());
    EXPECT_THAT(media_lines(server.await("200 INVITE").body), ElementsAre("audio 8000", "video 0"));
}

// A peer that turns every line off still has its offer answered (RFC 3264 section 8.2), though we keep no medium of it:
// a 2xx without an answer would leave its offer unanswered. A ring without media has no early answer, which would
// refuse every line.
TEST_F(Call, AnOfferThatTurnsEveryLineOffIsAnsweredLineByLine) {
    be_called();
    st_protocol_alert_incoming_session(alice, session, nullptr, false);
    EXPECT_THAT(server.await("180 INVITE").body, IsEmpty());
    st_protocol_accept_incoming_session(alice, session, offer());
    const sip_message ok = server.await("200 INVITE");
    server.send(peer_request("ACK", ok, 1));
    params.description.media.clear();
    server.send(peer_request("INVITE", ok, 2)
                    .with_body("application/sdp", replaced(peer_sdp, "9000", "0") + "m=video 0 RTP/AVP 99\r\n"));
    alice.reports.await(st_protocol_session_update);
    st_protocol_accept_session_update(alice, session, offer());
    EXPECT_THAT(media_lines(server.await("200 INVITE").body), ElementsAre("audio 0", "video 0"));
}

// A refusal at an IPv6 address would go out as IPv4, which a peer cannot read.
TEST_F(Call, ARefusalOfALineAtAnIpv6AddressIsAtOurs) {
    const std::string ipv6 =
        replaced(peer_sdp, "m=audio", "m=video 9002 RTP/AVP 99\r\nc=IN IP6 2001:db8::9\r\nm=audio");
    const sip_message ok = accept_offer(ipv6);
    EXPECT_THAT(media_lines(ok.body), ElementsAre("video 0", "audio 8000"));
    EXPECT_THAT(ok.body, Not(HasSubstr("2001:db8::9")));
}

// A peer that is confined to the relay offers each medium at port 0 and no address, which refuses nothing: a refusal
// in our answer would lose the candidates through which its media join ours. What we refuse it is refused at an
// address, or it would take the refusal for our medium at the relay.
TEST_F(Call, AnOfferAtPortZeroAndNoAddressIsAnsweredWithOurMedia) {
    const std::string relayed = replaced(replaced(peer_sdp, "9000", "0"), "c=IN IP4 127.0.0.9", "c=IN IP4 0.0.0.0") +
                                "m=video 0 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\n";
    const sip_message ok = accept_offer(relayed);
    EXPECT_THAT(media_lines(ok.body), ElementsAre("audio 8000", "video 0"));
    EXPECT_THAT(ok.body, Not(HasSubstr("0.0.0.0")));

    // Its hold, likewise.
    server.send(peer_request("ACK", ok, 1));
    const std::string held =
        replaced(peer_sdp, "9000 RTP/AVP 8\r\n", "0 RTP/AVP 8\r\nc=IN IP4 0.0.0.0\r\na=sendonly\r\n");
    server.send(peer_request("INVITE", ok, 2).with_body("application/sdp", held));
    alice.reports.await(st_protocol_session_update);
    st_protocol_accept_session_update(alice, session, offer());
    EXPECT_THAT(media_lines(server.await("200 INVITE").body), ElementsAre("audio 8000"));
}

// A later offer keeps every line of the session in its place, a refused one at port 0 (RFC 3264 section 8): had our
// hold dropped the video that we refused, the peer would read our audio as the line of its video.
TEST_F(Call, ALaterOfferKeepsTheLinesOfTheSessionInTheirPlaces) {
    const sip_message ok =
        accept_offer(replaced(peer_sdp, "m=audio", "m=video 9002 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\nm=audio"));
    ASSERT_THAT(media_lines(ok.body), ElementsAre("video 0", "audio 8000"));
    server.send(peer_request("ACK", ok, 1));
    answers_and_rings();
    params.description.media[0].connection_mode = rmp_mode_send_only;
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_THAT(media_lines(server.await("INVITE").body), ElementsAre("video 0", "audio 8000"));
}

// A line that we drop stays, at port 0, and a medium that we add again takes its place again. A peer's offer of more
// lines makes them the session's, and our offer in the answer to an offer of none keeps them too.
TEST_F(Call, OurLaterOffersKeepTheLinesOfTheSessionWhateverWeDropOrAddAgain) {
    const st_protocol::media_description video{.media_type = rmp_media_video,
                                               .codecs = {{99, "H264", 90000}},
                                               .connection_mode = rmp_mode_send_receive,
                                               .port = 8002};
    const std::string peer_video = "m=video 9002 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\n";
    params.description.media.push_back(video);
    server.send(invite().answer(200).with_body("application/sdp", peer_sdp + peer_video));
    alice.reports.await(st_protocol_session_connected);
    st_protocol_acknowledge_outgoing_session(alice, session);
    const sip_message ack = server.await("ACK");

    const auto offered = [&](const std::string& answer) {
        st_protocol_update_session_media(alice, session, offer());
        const sip_message request = server.await("INVITE");
        server.send(request.answer(200).with_body("application/sdp", answer));
        alice.reports.await(st_protocol_session_update_ok);
        st_protocol_acknowledge_session_update(alice, session);
        server.await("ACK");
        return media_lines(request.body);
    };
    params.description.media.pop_back();
    EXPECT_THAT(offered(peer_sdp + "m=video 0 RTP/AVP 99\r\n"), ElementsAre("audio 8000", "video 0"));
    params.description.media.push_back(video);
    EXPECT_THAT(offered(peer_sdp + peer_video), ElementsAre("audio 8000", "video 8002"));

    const auto answered = [&](int cseq, const std::string& description) {
        sip_message request = peer_request("INVITE", ack, cseq);
        if (!description.empty()) request = request.with_body("application/sdp", description);
        server.send(request);
        alice.reports.await(st_protocol_session_update);
        st_protocol_accept_session_update(alice, session, offer());
        const sip_message ok = server.await("200 INVITE");
        server.send(peer_request("ACK", ack, cseq));
        alice.reports.await(st_protocol_session_update_acknowledge);
        return media_lines(ok.body);
    };
    EXPECT_THAT(answered(1, peer_sdp + peer_video + "m=text 9004 RTP/AVP 98\r\na=rtpmap:98 t140/1000\r\n"),
                ElementsAre("audio 8000", "video 8002", "text 0"));
    params.description.media[0].connection_mode = rmp_mode_send_only;
    EXPECT_THAT(offered(peer_sdp + peer_video + "m=text 0 RTP/AVP 98\r\n"),
                ElementsAre("audio 8000", "video 8002", "text 0"));
    params.description.media.pop_back();
    EXPECT_THAT(answered(2, ""), ElementsAre("audio 8000", "video 0", "text 0"));
}

// Confined to the relay, we describe our media at port 0 and no address: a line that is off is at our own address all
// the same, or the peer would take it for a medium of ours that joins its own at the relay.
TEST_F(Call, ALineThatIsOffIsAtAnAddressWhenOurMediaHaveNone) {
    params.description.name.clear();
    params.description.media[0].port = 0;
    params.description.media.push_back(
        {.media_type = rmp_media_video, .codecs = {{99, "H264", 90000}}, .connection_mode = rmp_mode_send_receive});
    const sip_message ack = connect();
    params.description.media.pop_back();
    st_protocol_update_session_media(alice, session, offer());
    const sip_message dropped = server.await("INVITE");
    EXPECT_THAT(media_lines(dropped.body), ElementsAre("audio 0", "video 0"));
    EXPECT_THAT(dropped.body, HasSubstr("m=video 0 RTP/AVP 99\r\nc=IN IP4 127.0.0.1\r\n"));
    server.send(dropped.answer(200).with_body("application/sdp", peer_sdp + "m=video 0 RTP/AVP 99\r\n"));
    alice.reports.await(st_protocol_session_update_ok);
    st_protocol_acknowledge_session_update(alice, session);
    server.await("ACK");

    // A peer at the relay too offers a line that refuses nothing, which we do not take.
    const std::string relayed = replaced(replaced(peer_sdp, "9000", "0"), "c=IN IP4 127.0.0.9", "c=IN IP4 0.0.0.0") +
                                "m=video 0 RTP/AVP 99\r\nm=text 0 RTP/AVP 98\r\na=rtpmap:98 t140/1000\r\n";
    server.send(peer_request("INVITE", ack, 1).with_body("application/sdp", relayed));
    alice.reports.await(st_protocol_session_update);
    st_protocol_accept_session_update(alice, session, offer());
    const sip_message ok = server.await("200 INVITE");
    EXPECT_THAT(media_lines(ok.body), ElementsAre("audio 0", "video 0", "text 0"));
    EXPECT_THAT(ok.body, HasSubstr("m=text 0 RTP/AVP 98\r\nc=IN IP4 127.0.0.1\r\n"));
}

// An origin or a connection that lost its line would leave a description that no peer can take.
TEST_F(Call, ASessionWhoseAddressWouldBreakItsLineIsNotDescribedAndFailsAtOnce) {
    const std::string broken = "127.0.0.1\r\na=forged";
    connect();
    answers_and_rings();
    params.description.name = broken;
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(alice.reports.await(st_protocol_session_update_fail).status, 603);

    params = audio_call("peer");
    params.description.media.push_back(params.description.media[0]);
    params.description.media[1].address = broken;
    st_protocol_create_outgoing_session(alice, st_protocol_create_session_handle(alice), offer());
    EXPECT_EQ(alice.reports.await(st_protocol_session_connect_fail).status, 603);

    // An answer that cannot be described is no answer: the peer's INVITE and re-INVITE still get a final one.
    params.description.media[0].address = broken;  // the one that answers the peer's audio
    be_called();
    st_protocol_alert_incoming_session(alice, session, offer(), true);
    st_protocol_accept_incoming_session(alice, session, offer());
    std::vector<std::string> kinds;
    for (const sip_message& sent : answers_and_rings().first) kinds.push_back(sent.kind());
    EXPECT_THAT(kinds, ElementsAre("100 INVITE", "500 INVITE"));

    params = audio_call("peer");
    const sip_message dialog = connect();
    server.send(peer_request("INVITE", dialog, 7).with_body("application/sdp", peer_sdp));
    alice.reports.await(st_protocol_session_update);
    server.await("100 INVITE");
    params.description.name = broken;
    st_protocol_accept_session_update(alice, session, offer());
    EXPECT_EQ(server.await("500 INVITE").cseq(), 7);
    server.send(peer_request("INVITE", dialog, 8).with_body("application/sdp", peer_sdp));
    EXPECT_EQ(server.await("100 INVITE").cseq(), 8);
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_update));
}

TEST_F(Call, CandidatesHeadersAndBinaryPartsSurviveARoundTripButStayOutOfTheLog) {
    protocol_client bob("b b");
    server.intercept({});
    bob.send_register(server.where());
    bob.reports.await(st_protocol_register_authenticating);
    params.remote_user = "b b";
    for (int port = 6; port > 0; --port)
        params.description.media[0].attributes.add_entry(
            "tid 1 secret-password UDP 1 127.0.0.1 " + std::to_string(port), "candidate");
    params.description.media[0].attributes.add("relay", "sid1");
    params.custom.headers.add("secret-token", "O-Token");
    params.custom.headers.add("1", "O-MiXed-Case");
    params.custom.params.add("\0\r\n--\xff"s, "o-custom-data");
    params.custom.params.add(std::string(4096, 'x'), "too-long");
    invite();

    const report incoming = bob.reports.await(st_protocol_register_incoming_session);
    EXPECT_EQ(incoming.params.local_user + '/' + incoming.params.remote_user, "b b/alice");
    EXPECT_EQ(incoming.params.description.media[0].attributes, params.description.media[0].attributes);
    EXPECT_EQ(incoming.header("O-MiXed-Case"), "1");
    EXPECT_EQ(incoming.part("o-custom-data"), "\0\r\n--\xff"s);
    EXPECT_EQ(incoming.part("too-long"), "");
    EXPECT_EQ(incoming.seconds, 1800);
    EXPECT_THAT(log.text(),
                testing::AllOf(HasSubstr("O-Token: ***"), Not(HasSubstr("secret-")), Not(HasSubstr("response=\""))));
}

TEST_F(Call, TheAllocationSucceedsWith401AndItsTokensStayOutOfTheLog) {
    session = st_protocol_create_session_handle(alice);
    for (const int status : {401, 404}) {
        st_protocol_get_allocation_info(alice, session, offer());
        const sip_message probe = server.await("INVITE");
        server.send(probe.answer(182));
        server.send(probe.answer(status).with_body("application/orsolo+xml", "<token>secret-1</token>"));
        server.await("ACK");
    }
    EXPECT_EQ(alice.reports.take().part("orsolo+xml"), "<token>secret-1</token>");
    EXPECT_EQ(alice.reports.take().status, 404);
    EXPECT_FALSE(log.contains("secret-"));
}

TEST_F(Call, EachAnswerRaisesItsCodeAndADuplicate200RaisesNone) {
    const sip_message request = invite();
    for (const int status : {100, 180, 181, 182, 183}) server.send(request.answer(status));
    EXPECT_THAT(codes(), ElementsAre(14, 15, 15, 16));

    const sip_message accepted =
        request.answer(200).with("Session-Expires", "1800;refresher=uac").with_body("application/sdp", peer_sdp);
    server.send(accepted);
    const report connected = alice.reports.take();
    EXPECT_TRUE(connected.flag);
    EXPECT_EQ(connected.seconds, 900);
    EXPECT_EQ(connected.params.description.media[0].codecs[0].name + connected.params.description.media[0].address,
              "PCMA127.0.0.9");
    server.send(accepted);
    EXPECT_THAT(codes(), IsEmpty());
}

TEST_F(Call, EachAcceptedInviteIsAcknowledgedOnce) {
    const sip_message twice = connect();
    st_protocol_acknowledge_outgoing_session(alice, session);
    EXPECT_THAT(sent_in(twice), IsEmpty());

    const sip_message request = invite();
    server.send(request.answer(200).with_body("application/sdp", peer_sdp));
    alice.reports.await(st_protocol_session_connected);
    st_protocol_terminate_session(alice, session);
    st_protocol_acknowledge_outgoing_session(alice, session);
    EXPECT_THAT(sent_in(request), ElementsAre("1 ACK", "2 BYE"));

    const sip_message dialog = connect();
    st_protocol_update_session_media(alice, session, offer());
    server.send(server.await("INVITE").answer(200).with_body("application/sdp", peer_sdp));
    alice.reports.await(st_protocol_session_update_ok);
    st_protocol_acknowledge_session_update(alice, session);
    st_protocol_acknowledge_session_update(alice, session);
    EXPECT_THAT(sent_in(dialog), ElementsAre("2 ACK"));
    EXPECT_THAT(codes(), IsEmpty());
}

// RFC 3261 section 14.1: one INVITE at a time. The refusal comes before the first's answer, which is still taken.
TEST_F(Call, ASecondUpdateWhileTheFirstIsPendingIsRefusedAndTheFirstStaysWhole) {
    const sip_message unanswered = invite();
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(alice.reports.await(st_protocol_session_update_fail).status, 491);
    EXPECT_THAT(sent_in(unanswered), IsEmpty());

    const sip_message dialog = connect();
    st_protocol_update_session_media(alice, session, offer());
    const sip_message first = server.await("INVITE");
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(alice.reports.await(st_protocol_session_update_fail).status, 491);

    server.send(first.answer(200).with_body("application/sdp", peer_sdp));
    alice.reports.await(st_protocol_session_update_ok);
    // Until its ACK has gone, the first is still under way.
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(alice.reports.await(st_protocol_session_update_fail).status, 491);
    st_protocol_acknowledge_session_update(alice, session);
    const sip_message ack = server.await("ACK");
    EXPECT_EQ(ack["CSeq"] + ack["Via"], "2 ACK" + first["Via"]);

    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(server.await("INVITE")["CSeq"], "3 INVITE");
    EXPECT_THAT(sent_in(dialog), IsEmpty());
    EXPECT_THAT(codes(), IsEmpty());
}

TEST_F(Call, ARepeated2xxIsAcknowledgedAgainAndRaisesNothing) {
    // The peer repeats its 2xx until an ACK reaches it, so each repetition is answered as the first was.
    const auto answered_twice = [&](const sip_message& accepted, int reported, auto acknowledge) {
        server.send(accepted);
        alice.reports.await(reported);
        acknowledge(alice, session);
        EXPECT_EQ(server.await("ACK").cseq(), accepted.cseq());
        server.send(accepted);
        EXPECT_EQ(server.await("ACK").cseq(), accepted.cseq());
    };
    const sip_message request = invite();
    answered_twice(request.answer(200).with_body("application/sdp", peer_sdp), st_protocol_session_connected,
                   st_protocol_acknowledge_outgoing_session);
    st_protocol_update_session_media(alice, session, offer());
    answered_twice(server.await("INVITE").answer(200).with_body("application/sdp", peer_sdp),
                   st_protocol_session_update_ok, st_protocol_acknowledge_session_update);
    EXPECT_THAT(sent_in(request), IsEmpty());
    EXPECT_THAT(codes(), IsEmpty());
}

TEST_F(Call, AnAnswerToAReInviteAfterTheHangUpIsAcknowledgedButNotReported) {
    for (const int status : {200, 488}) {
        const sip_message dialog = connect();
        st_protocol_update_session_media(alice, session, offer());
        const sip_message ours = server.await("INVITE");
        st_protocol_terminate_session(alice, session);
        server.await("BYE");
        server.send(ours.answer(status).with_body("application/sdp", peer_sdp));
        EXPECT_THAT(codes(), ElementsAre(st_protocol_session_terminate_ok)) << status;
        st_protocol_acknowledge_session_update(alice, session);
        // The stack itself acknowledges a failure.
        EXPECT_THAT(sent_in(dialog), ElementsAre("2 ACK")) << status;
    }
}

TEST_F(Call, NoAnswerToARefreshIsReportedAfterTheHangUpButThatToAMessageIs) {
    // The owner waits for the outcome of its message, but not for that of a refresh.
    const std::tuple<const char*, std::function<void()>, int, int> requests[] = {
        {"UPDATE", [&] { st_protocol_send_session_timer(alice, session); }, 0, 0},
        {"MESSAGE", [&] { st_protocol_send_session_custom_msg(alice, session, nullptr, 5); },
         st_protocol_session_custom_msg_ok, st_protocol_session_custom_msg_fail},
    };
    for (const auto& [kind, send, delivered, failed] : requests) {
        for (const int status : {200, 488}) {
            connect();
            send();
            const sip_message ours = server.await(kind);
            st_protocol_terminate_session(alice, session);
            server.await("BYE");
            server.send(ours.answer(status));
            std::vector<int> expected{st_protocol_session_terminate_ok};
            if (const int outcome = status == 200 ? delivered : failed) expected.push_back(outcome);
            EXPECT_EQ(codes(), expected) << kind << ' ' << status;
        }
    }
}

TEST_F(Call, WhatThePeerAsksAfterTheHangUpIsRefusedAndNotReported) {
    // A BYE that crosses ours is no error.
    const std::pair<const char*, const char*> requests[] = {
        {"INVITE", "481 INVITE"}, {"UPDATE", "481 UPDATE"}, {"MESSAGE", "481 MESSAGE"}, {"BYE", "200 BYE"}};
    for (const auto& [kind, answer] : requests) {
        const sip_message dialog = connect();
        st_protocol_terminate_session(alice, session);
        server.await("BYE");
        server.send(peer_request(kind, dialog, 7).with_body("application/sdp", peer_sdp));
        EXPECT_EQ(server.await(answer).cseq(), 7) << kind;
        EXPECT_THAT(codes(), ElementsAre(st_protocol_session_terminate_ok)) << kind;
    }
}

// RFC 3261 section 13.2.2.4: the dialog of a later fork is acknowledged and ended at once; the call keeps the first.
TEST_F(Call, TheAnswerOfASecondForkIsAcknowledgedAndHungUp) {
    const sip_message request = invite();
    const sip_message accepted = request.answer(200).with_body("application/sdp", peer_sdp);
    const sip_message forked = accepted.with("To", replaced(accepted["To"], "tag=", "tag=fork-"));
    for (const bool acknowledged_first : {false, true}) {
        SCOPED_TRACE(acknowledged_first);
        if (!acknowledged_first) {
            server.send(accepted);
            alice.reports.await(st_protocol_session_connected);
        } else {
            st_protocol_acknowledge_outgoing_session(alice, session);
            EXPECT_EQ(server.await("ACK")["To"], accepted["To"]);
        }
        server.send(forked);
        const sip_message ack = server.received.take(), bye = server.received.take();
        EXPECT_EQ(ack.kind() + ack["To"], "ACK" + forked["To"]);
        EXPECT_EQ(bye.kind() + bye["To"] + bye["CSeq"], "BYE" + forked["To"] + "2 BYE");
        EXPECT_THAT(codes(), IsEmpty());
    }
    st_protocol_terminate_session(alice, session);
    const sip_message bye = server.await("BYE");
    EXPECT_EQ(bye["To"], accepted["To"]);
}

TEST_F(Call, AnAnswerThatIsNotWantedIsAcknowledgedAndHungUp) {
    enum { crosses_the_cancel, comes_after_destroy, is_malformed };
    for (const int trouble : {crosses_the_cancel, comes_after_destroy, is_malformed}) {
        const sip_message request = invite();
        server.send(request.answer(180));
        // Hanging up before the ringing is seen would make it the answer of an ended call.
        ASSERT_EQ(alice.reports.take().code, 15);
        if (trouble != is_malformed) {
            st_protocol_terminate_session(alice, session);
            server.await("CANCEL");
        }
        if (trouble == comes_after_destroy) st_protocol_destroy_session_handle(alice, session);
        server.send(request.answer(200).with_body("application/sdp", trouble == is_malformed ? "junk" : peer_sdp));

        EXPECT_EQ(server.received.take().kind(), "ACK");
        EXPECT_EQ(server.received.take()["CSeq"], "2 BYE");
        EXPECT_THAT(codes(), ElementsAre(trouble == is_malformed ? 19 : 23));
    }
}

TEST_F(Call, A422IsRetriedOnlyWhileTheRequestChanges) {
    server.send(invite().answer(422).with("Min-SE", "1800"));
    const sip_message raised = server.await("INVITE");
    EXPECT_EQ(raised["CSeq"] + raised["Session-Expires"] + raised["Min-SE"], "2 INVITE1800;refresher=uac1800");
    server.send(raised.answer(422).with("Min-SE", "60"));
    const sip_message dropped = server.await("INVITE");
    EXPECT_FALSE(dropped.has("Session-Expires") || dropped.has("Supported"));
    server.send(dropped.answer(422).with("Min-SE", "1800"));
    EXPECT_EQ(alice.reports.take().status, 422);
}

TEST_F(Call, EachChallengeIsAnsweredWithOneAuthorization) {
    sip_message request = invite();
    for (const std::string nonce : {"first", "second"}) {
        server.send(request.answer(401).with("WWW-Authenticate", "Digest realm=\"r\", nonce=\"" + nonce + '"'));
        alice.reports.await(st_protocol_session_authenticating);
        st_protocol_session_auth_response(alice, session, offer());
        request = server.await("INVITE");
        EXPECT_THAT(request["Authorization"], HasSubstr(nonce));
    }
    EXPECT_THAT(request.text(), Not(HasSubstr("first")));
}

TEST_F(Call, WhatCannotBeTakenIsRefusedWithoutAReport) {
    server.send(peer_invite("alice", "brief").with("Session-Expires", "60"));
    EXPECT_EQ(server.await("422 INVITE")["Min-SE"], "90");
    server.send(peer_invite("alice", "junk").with_body("application/sdp", "v=0\nm=audio 8000"));
    server.await("400 INVITE");
    server.send(peer_request("BYE", peer_invite("alice", "unknown"), 2));
    server.await("481 BYE");
    EXPECT_THAT(codes(), IsEmpty());

    st_protocol_clear_notification_cb(alice);
    server.send(peer_invite("alice"));
    server.await("480 INVITE");
}

// Standard SIP test material: valid messages that few peers send, and messages that cannot be parsed.
TEST_F(Call, EachRequestFailsAloneAndTheConnectionServesOn) {
    struct row {
        std::string text;
        std::vector<std::string> answers;
        int rings;
    };
    int calls = 0;
    const auto fresh_call = [&] { return peer_invite("alice", "call-" + std::to_string(++calls)); };
    const sip_message unanswered = peer_invite("alice", "unanswered");
    const row rows[] = {
        // A quoted-pair may escape a zero byte; the answer leaves out the name that it cannot repeat.
        {fresh_call().with("From", "\"P\\\0r\" <sip:peer@127.0.0.1>;tag=fake"s).text(), {"100 INVITE"}, 1},
        {fresh_call().with("Subject", "\"a\\\0b\""s).text(), {"100 INVITE"}, 1},
        {fresh_call().with("Content-Type", "Application/SDP").text(), {"100 INVITE"}, 1},
        {replaced(peer_invite("alice", "folded").text(), "Call-ID: folded", "i :\r\n folded"), {"100 INVITE"}, 1},
        {fresh_call().with("To", "<nonsense").text(), {"400 INVITE"}, 0},
        {fresh_call().with("Subject", "a\0b"s).text(), {"400 INVITE"}, 0},
        {fresh_call().with("Via", "nonsense").text(), {}, 0},
        {peer_request("ACK", unanswered, 1).with("Subject", "a\0b"s).text(), {}, 0},
        {unanswered.answer(200).with("Subject", "a\0b"s).text(), {}, 0},
        // A body that offers no session: RFC 3261 section 21.4.16.
        {fresh_call().with_body("text/plain", "v=0").text(), {"415 INVITE"}, 0},
        {fresh_call()
             .with_body("multipart/mixed;boundary=b", "--b\r\nContent-Type: application/x\r\n\r\nv=0\r\n--b--\r\n")
             .text(),
         {"415 INVITE"},
         0},
    };
    answers_and_rings();
    for (const auto& [text, answers, rings] : rows) {
        SCOPED_TRACE(testing::PrintToString(text));
        server.send_bytes("alice", text);
        const auto [sent, rung] = answers_and_rings();
        std::vector<std::string> kinds;
        for (const sip_message& each : sent) kinds.push_back(each.kind());
        EXPECT_EQ(kinds, answers);
        EXPECT_EQ(rung, rings);
        for (const sip_message& each : sent) {
            EXPECT_EQ(each["From"], "<sip:peer@127.0.0.1>;tag=fake");
            EXPECT_EQ(each["Accept"], each.status() == 415 ? "application/sdp, multipart/mixed" : "");
        }
    }
}

// RFC 3261 section 8.2.1: a request that is not taken is still answered, or the peer waits for its transaction to
// expire, which many take for the end of the call.
TEST_F(Call, EveryRequestGetsAnAnswerAndOnlyOptionsAnAcceptance) {
    const sip_message dialog = connect();
    const std::tuple<const char*, bool, const char*> rows[] = {{"OPTIONS", true, "200 OPTIONS"},
                                                               {"REFER", true, "405 REFER"},
                                                               {"PRACK", true, "501 PRACK"},
                                                               {"PUBLISH", false, "501 PUBLISH"}};
    int cseq = 10;
    for (const auto& [kind, in_call, answer] : rows) {
        server.send(peer_request(kind, in_call ? dialog : peer_invite("alice", "outside"), ++cseq));
        const sip_message sent = server.await(answer);
        EXPECT_EQ(sent.cseq(), cseq) << kind;
        EXPECT_EQ(sent["Allow"], sent.status() == 501 ? "" : "INVITE, ACK, CANCEL, INFO, UPDATE, BYE") << kind;
    }
    EXPECT_THAT(codes(), IsEmpty());
}

TEST_F(Call, WhenTheFramingIsLostTheAnswersToWhatCameBeforeStillLeave) {
    const sip_message bye = peer_request("BYE", peer_invite("alice", "unknown"), 2);
    server.send_bytes("alice", bye.text() + "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nContent-Length: many\r\n\r\n");
    EXPECT_EQ(server.await("481 BYE")["Call-ID"], "unknown");
    alice.reports.await(st_protocol_register_connection_fail);
}

TEST_F(Call, AServerThatReadsNothingKeepsALostConnectionForFiveSecondsAtMost) {
    // Once it has read the first answer the server reads no more, and what alice writes backs up.
    const auto stalled = std::make_shared<std::latch>(1);
    server.intercept([stalled](const sip_message& message) {
        if (message.kind() == "400 OPTIONS") stalled->wait();
        return true;
    });
    const std::unique_ptr<std::latch, void (*)(std::latch*)> resumed_at_the_end(
        stalled.get(), [](std::latch* reading) { reading->count_down(); });
    // Its To cannot be read, and the 400 that answers it repeats its many long Via lines: together more than the
    // sockets hold.
    std::string hops;
    for (int hop = 0; hop < 200; ++hop)
        hops += "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK" + std::string(4000, 'v') + "\r\n";
    const std::string unreadable =
        replaced(peer_request("OPTIONS", peer_invite("alice", "unreadable"), 1).with("To", "<nonsense").text(),
                 "Via: ", hops + "Via: ");
    for (int sent = 0; sent < 13; ++sent) server.send_bytes("alice", unreadable);
    server.send_bytes("alice", "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nContent-Length: many\r\n\r\n");

    ASSERT_TRUE(log.await("closing once "));
    EXPECT_THAT(log.text(), Not(HasSubstr("closing once 0 more bytes")));
    quib::sys::clock::advance(std::chrono::seconds(5));
    alice.reports.await(st_protocol_register_connection_fail);
}

TEST_F(Call, AnAnswerThatCannotRepeatWhatThePeerSentIsDroppedAloneAndTheConnectionServesOn) {
    // A quoted-pair may escape a zero byte, which the 180 would have to repeat in its Record-Route.
    answers_and_rings();
    server.send(peer_invite("alice").with("Record-Route", "<sip:proxy@127.0.0.1;lr>;x=\"a\\\0b\""s));
    session = alice.reports.await(st_protocol_register_incoming_session).handle;
    st_protocol_alert_incoming_session(alice, session, nullptr, false);
    std::vector<std::string> kinds;
    for (const sip_message& sent : answers_and_rings().first) kinds.push_back(sent.kind());
    EXPECT_THAT(kinds, ElementsAre("100 INVITE"));
}

TEST_F(Call, TheAckOfARefusalIsNoAcknowledgement) {
    be_called();
    st_protocol_terminate_session(alice, session);
    server.send(peer_request("ACK", server.await("486 INVITE"), 1));
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_terminate_ok));
}

TEST_F(Call, AfterOur200ACancelChangesNothingAndAHangUpIsABye) {
    const sip_message request = be_called();
    st_protocol_alert_incoming_session(alice, session, nullptr, false);
    st_protocol_accept_incoming_session(alice, session, offer());
    const sip_message ringing = server.await("180 INVITE");
    EXPECT_EQ(server.await("200 INVITE")["To"], ringing["To"]);

    server.send(peer_request("CANCEL", request, 1).with("Via", request["Via"]));
    server.await("200 CANCEL");
    st_protocol_set_callstat_handle(alice, session, alice.statistics);
    st_protocol_terminate_session(alice, session);
    const sip_message bye = server.received.take();
    EXPECT_EQ(bye.kind() + bye["From"], "BYE" + ringing["To"]);
    EXPECT_THAT(bye["O-Call-Stats"], testing::StartsWith("AUDIO: []"));
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_terminate_ok));
}

// RFC 3261 section 14.1: no INVITE of ours goes out while the peer's waits for our answer or for the ACK of our 2xx;
// once it is done, ours goes out and each answer keeps to its own request.
TEST_F(Call, AnUpdateOfOursWaitsUntilThePeersIsDone) {
    const sip_message dialog = connect();
    server.send(peer_request("INVITE", dialog, 7).with_body("application/sdp", peer_sdp));
    alice.reports.await(st_protocol_session_update);
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(alice.reports.await(st_protocol_session_update_fail).status, 491);

    st_protocol_accept_session_update(alice, session, offer());
    EXPECT_EQ(server.await("200 INVITE").cseq(), 7);
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(alice.reports.await(st_protocol_session_update_fail).status, 491);
    server.send(peer_request("ACK", dialog, 7));
    alice.reports.await(st_protocol_session_update_acknowledge);

    st_protocol_update_session_media(alice, session, offer());
    const sip_message ours = server.await("INVITE");
    EXPECT_EQ(ours.cseq(), 2);
    server.send(ours.answer(180));
    server.send(ours.answer(200));
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_update_ok));
    st_protocol_acknowledge_session_update(alice, session);
    const sip_message ack = server.await("ACK");
    EXPECT_EQ(ack["CSeq"] + ack["Via"], "2 ACK" + ours["Via"]);
}

// A status that refuses nothing rang, accepted without a session, or went out as no SIP; 0 even as a request.
TEST_F(Call, ARefusalIsAlwaysAFinalFailure) {
    for (const std::int16_t asked : {-5, 0, 180, 200, 700}) {
        SCOPED_TRACE(asked);
        const std::string call_id = "refused-" + std::to_string(asked);
        server.send(peer_invite("alice", call_id));
        session = alice.reports.await(st_protocol_register_incoming_session).handle;
        st_protocol_reject_incoming_session(alice, session, asked);
        const sip_message answer = server.received.take_until(
            [&](const sip_message& sent) { return sent["Call-ID"] == call_id && sent.status() != 100; });
        EXPECT_EQ(answer.kind(), "500 INVITE");
        EXPECT_THAT(codes(), ElementsAre(st_protocol_session_terminate_ok));
    }
    const sip_message dialog = connect();
    server.send(peer_request("INVITE", dialog, 7).with_body("application/sdp", peer_sdp));
    alice.reports.await(st_protocol_session_update);
    st_protocol_reject_session_update(alice, session, 0);
    EXPECT_EQ(server.await("500 INVITE").cseq(), 7);
    st_protocol_reject_session_update(alice, session, 486);
    EXPECT_THAT(sent_in(dialog), IsEmpty());
}

// A retry may come after the Retry-After, which RFC 3261 section 14.2 bounds to 10 seconds.
void expect_retry_later(const sip_message& refusal) {
    EXPECT_EQ(refusal.status(), 500);
    ASSERT_THAT(refusal["Retry-After"], testing::MatchesRegex("[0-9]+"));
    EXPECT_LE(std::stoi(refusal["Retry-After"]), 10);
}

TEST_F(Call, ASecondInviteOnARingingCallGetsAFinalAnswerOfItsOwnAndTheFirstStaysTheCall) {
    // The same request again on a new branch merges with the first; a later one overlaps it.
    for (const int cseq : {1, 2}) {
        SCOPED_TRACE(cseq);
        const sip_message first = peer_invite("alice", "ringing-" + std::to_string(cseq));
        server.send(first);
        session = alice.reports.await(st_protocol_register_incoming_session).handle;
        st_protocol_alert_incoming_session(alice, session, nullptr, false);
        const sip_message ringing = server.await("180 INVITE");

        const sip_message second = fake::sip_request("INVITE", first["From"], first["To"], first["Call-ID"], cseq)
                                       .with_body("application/sdp", peer_sdp);
        server.send(second);
        const sip_message refusal = server.received.take();
        EXPECT_EQ(refusal.kind() + refusal["CSeq"] + refusal["Via"],
                  (cseq == 1 ? "482 INVITE" : "500 INVITE") + second["CSeq"] + second["Via"]);
        if (cseq == 1) {
            EXPECT_FALSE(refusal.has("Retry-After"));
        } else {
            expect_retry_later(refusal);
        }
        EXPECT_THAT(codes(), IsEmpty());

        st_protocol_accept_incoming_session(alice, session, offer());
        const sip_message accepted = server.await("200 INVITE");
        EXPECT_EQ(accepted["CSeq"] + accepted["Via"] + accepted["To"], first["CSeq"] + first["Via"] + ringing["To"]);
    }
}

TEST_F(Call, ACancelOfARefusedSecondInviteLeavesTheRingingCall) {
    const sip_message first = be_called();
    st_protocol_alert_incoming_session(alice, session, nullptr, false);
    server.await("180 INVITE");
    const sip_message second = fake::sip_request("INVITE", first["From"], first["To"], first["Call-ID"], 2)
                                   .with_body("application/sdp", peer_sdp);
    server.send(second);
    server.await("500 INVITE");
    server.send(peer_request("CANCEL", second, 2).with("Via", second["Via"]));
    EXPECT_EQ(server.await("200 CANCEL")["Via"], second["Via"]);
    EXPECT_THAT(codes(), IsEmpty());

    st_protocol_accept_incoming_session(alice, session, offer());
    EXPECT_EQ(server.await("200 INVITE")["Via"], first["Via"]);
}

TEST_F(Call, AnInviteWithTheToTagOfAnotherDialogIsRefusedAndNotReported) {
    const sip_message dialog = connect();
    const sip_message stray = peer_request("INVITE", dialog, 7)
                                  .with("To", replaced(dialog["From"], "tag=", "tag=other-"))
                                  .with_body("application/sdp", peer_sdp);
    server.send(stray);
    const sip_message refusal = server.received.take();
    EXPECT_EQ(refusal.kind() + refusal["Via"], "481 INVITE" + stray["Via"]);
    EXPECT_THAT(codes(), IsEmpty());
}

// RFC 3261 section 14.2: the peer's re-INVITE that crosses ours is answered 491, so that it tries again after a while,
// and ours goes on.
TEST_F(Call, AReInviteThatCrossesOursIsAnswered491AndOursGoesOn) {
    const sip_message dialog = connect();
    st_protocol_update_session_media(alice, session, offer());
    const sip_message ours = server.await("INVITE");
    const sip_message crossing = peer_request("INVITE", dialog, 7).with_body("application/sdp", peer_sdp);
    server.send(crossing);
    const sip_message refusal = server.received.take();
    EXPECT_EQ(refusal.kind() + refusal["Via"], "491 INVITE" + crossing["Via"]);
    server.send(peer_request("ACK", dialog, 7));

    server.send(ours.answer(200).with_body("application/sdp", peer_sdp));
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_update_ok));
    st_protocol_acknowledge_session_update(alice, session);
    server.await("ACK");
    server.send(peer_request("INVITE", dialog, 8).with_body("application/sdp", peer_sdp));
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_update));
}

TEST_F(Call, AReInviteWhileThePeersLastStillWaitsIsRefusedAtOnceAndTheFirstIsAnswered) {
    const sip_message dialog = connect();
    server.send(peer_request("INVITE", dialog, 7).with_body("application/sdp", peer_sdp));
    alice.reports.await(st_protocol_session_update);
    server.await("100 INVITE");
    const sip_message second = peer_request("INVITE", dialog, 8).with_body("application/sdp", peer_sdp);
    server.send(second);
    const sip_message refusal = server.received.take();
    EXPECT_EQ(refusal["CSeq"] + refusal["To"], "8 INVITE" + second["To"]);
    expect_retry_later(refusal);
    EXPECT_THAT(codes(), IsEmpty());

    st_protocol_accept_session_update(alice, session, offer());
    EXPECT_EQ(server.await("200 INVITE").cseq(), 7);
    server.send(peer_request("ACK", dialog, 7));
    server.send(peer_request("INVITE", dialog, 9).with_body("application/sdp", peer_sdp));
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_update_acknowledge, st_protocol_session_update));
}

// The owner gives up on the ACK of its acceptance after a while, and the call goes on: from then on the peer's
// re-INVITE holds up no other, and its ACK comes too late to count.
TEST_F(Call, APeersReInviteWhoseAckNeverComesIsNoLongerUnderWayOnceTheOwnerHasGivenUp) {
    const sip_message dialog = connect();
    server.send(peer_request("INVITE", dialog, 7).with_body("application/sdp", peer_sdp));
    alice.reports.await(st_protocol_session_update);
    st_protocol_accept_session_update(alice, session, offer());
    server.await("200 INVITE");
    quib::sys::clock::advance(st_protocol_update_ack_limit - std::chrono::seconds(1));
    server.send(peer_request("INVITE", dialog, 8).with_body("application/sdp", peer_sdp));
    expect_retry_later(server.received.take());

    quib::sys::clock::advance(std::chrono::seconds(1));
    server.send(peer_request("ACK", dialog, 7));
    server.send(peer_request("INVITE", dialog, 9).with_body("application/sdp", peer_sdp));
    EXPECT_EQ(server.await("100 INVITE").cseq(), 9);
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_update));
}

// RFC 3261 sections 15.1.2 and 9.2: a re-INVITE that the dialog's end or its CANCEL overtakes is answered 487.
TEST_F(Call, APendingReInviteIsAnswered487WhenTheDialogEndsOrThePeerWithdrawsIt) {
    enum ending { peer_hangs_up, we_hang_up, peer_cancels };
    for (const ending end : {peer_hangs_up, we_hang_up, peer_cancels}) {
        SCOPED_TRACE(end);
        const sip_message dialog = connect();
        const sip_message update = peer_request("INVITE", dialog, 7).with_body("application/sdp", peer_sdp);
        server.send(update);
        alice.reports.await(st_protocol_session_update);
        server.await("100 INVITE");

        std::vector<std::string> expected;
        int reported = 0;
        if (end == peer_hangs_up) {
            server.send(peer_request("BYE", dialog, 8));
            expected = {"200 BYE", "487 INVITE"};
            reported = st_protocol_session_terminate;
        } else if (end == we_hang_up) {
            st_protocol_terminate_session(alice, session);
            expected = {"487 INVITE", "BYE"};
            reported = st_protocol_session_terminate_ok;
        } else {
            server.send(peer_request("CANCEL", dialog, 7).with("Via", update["Via"]));
            expected = {"200 CANCEL", "487 INVITE"};
            reported = st_protocol_session_cancel;
        }
        std::vector<std::string> kinds;
        while (kinds.size() < expected.size()) {
            const sip_message sent = server.received.take();
            kinds.push_back(sent.kind());
            if (sent.kind() == "487 INVITE") {
                EXPECT_EQ(sent["Via"] + sent["CSeq"], update["Via"] + "7 INVITE");
            }
        }
        EXPECT_EQ(kinds, expected);
        EXPECT_THAT(codes(), ElementsAre(reported));

        // What the owner says of the update afterwards reaches nobody.
        st_protocol_accept_session_update(alice, session, offer());
        if (end != peer_cancels) {
            EXPECT_THAT(sent_in(dialog), IsEmpty());
            continue;
        }
        server.send(peer_request("ACK", dialog, 7));
        server.send(peer_request("INVITE", dialog, 8).with_body("application/sdp", peer_sdp));
        EXPECT_THAT(codes(), ElementsAre(st_protocol_session_update));
        st_protocol_terminate_session(alice, session);
        EXPECT_THAT(sent_in(dialog), ElementsAre("8 INVITE", "8 INVITE", "2 BYE"));
    }
}

// RFC 3261 section 21.4.16, as for the call's INVITE.
TEST_F(Call, AReInviteWhoseBodyDescribesNoSessionIsRefusedWithoutAReport) {
    const sip_message dialog = connect();
    const std::pair<const char*, const char*> bodies[] = {
        {"text/plain", "v=0"},
        {"multipart/mixed;boundary=b", "--b\r\nContent-Type: application/x\r\n\r\nv=0\r\n--b--\r\n"}};
    int cseq = 7;
    for (const auto& [type, body] : bodies) {
        server.send(peer_request("INVITE", dialog, ++cseq).with_body(type, body));
        const sip_message refusal = server.await("415 INVITE");
        EXPECT_EQ(refusal.cseq(), cseq);
        EXPECT_EQ(refusal["Accept"], "application/sdp, multipart/mixed");
        server.send(peer_request("ACK", dialog, cseq));
    }
    EXPECT_THAT(codes(), IsEmpty());
    server.send(peer_request("INVITE", dialog, ++cseq).with_body("application/sdp", peer_sdp));
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_update));
}

TEST_F(Call, AReInviteBeforeTheAckOfOurAcceptanceIsRefusedAtOnceAndTheAckStillCounts) {
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update);
        server.send(peer_invite("alice", "early-" + std::to_string(update)));
        session = alice.reports.await(st_protocol_register_incoming_session).handle;
        st_protocol_accept_incoming_session(alice, session, offer());
        const sip_message dialog = server.await("200 INVITE");
        int cseq = 1;
        if (update) {
            server.send(peer_request("ACK", dialog, cseq));
            alice.reports.await(st_protocol_session_acknowledge);
            server.send(peer_request("INVITE", dialog, ++cseq).with_body("application/sdp", peer_sdp));
            alice.reports.await(st_protocol_session_update);
            server.await("100 INVITE");
            st_protocol_accept_session_update(alice, session, offer());
            server.await("200 INVITE");
        }
        server.send(peer_request("INVITE", dialog, cseq + 1).with_body("application/sdp", peer_sdp));
        expect_retry_later(server.received.take());

        server.send(peer_request("ACK", dialog, cseq));
        server.send(peer_request("INVITE", dialog, cseq + 2).with_body("application/sdp", peer_sdp));
        EXPECT_EQ(server.await("100 INVITE").cseq(), cseq + 2);
        EXPECT_THAT(codes(),
                    ElementsAre(update ? st_protocol_session_update_acknowledge : st_protocol_session_acknowledge,
                                st_protocol_session_update));
        st_protocol_terminate_session(alice, session);
        server.await("BYE");
    }
}

TEST_F(Call, EachSideNamesItselfTheRefresherOfItsReInvite) {
    connect();
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(server.await("INVITE")["Session-Expires"], "3600;refresher=uac");

    server.send(peer_invite("alice", "timed").with("Session-Expires", "1800"));
    session = alice.reports.await(st_protocol_register_incoming_session).handle;
    st_protocol_accept_incoming_session(alice, session, offer());
    const sip_message accepted = server.await("200 INVITE");
    EXPECT_EQ(accepted["Session-Expires"], "1800;refresher=uac");
    server.send(peer_request("ACK", accepted, 1));
    alice.reports.await(st_protocol_session_acknowledge);
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(server.await("INVITE")["Session-Expires"], "1800;refresher=uas");
}

TEST_F(Call, MessagesGetTheirOwnOutcomes) {
    connect();
    st_protocol_send_session_custom_msg(alice, session, nullptr, 11);
    st_protocol_send_session_custom_msg(alice, session, nullptr, 22);
    const sip_message first = server.await("MESSAGE"), second = server.await("MESSAGE");
    EXPECT_EQ(first["CSeq"] + second["CSeq"], "1 MESSAGE2 MESSAGE");
    server.send(second.answer(100));
    server.send(second.answer(488));
    server.send(first.answer(200));
    EXPECT_EQ(alice.reports.await(st_protocol_session_custom_msg_fail).context, 22u);
    EXPECT_EQ(alice.reports.await(st_protocol_session_custom_msg_ok).context, 11u);
}

// A connection that closes takes the answers to what went out on it along: a message that waits for its answer, our
// update and our refresh fail at once, and the call can still be updated once the client is logged in again.
TEST_F(Call, WhatWaitsForAnAnswerFailsWhenTheConnectionIsLost) {
    const sip_message dialog = connect();
    st_protocol_send_session_custom_msg(alice, session, nullptr, 11);
    server.await("MESSAGE");
    st_protocol_update_session_media(alice, session, offer());
    server.await("INVITE");
    st_protocol_send_session_timer(alice, session);
    server.await("UPDATE");

    server.drop_connections();
    const report message = alice.reports.await(st_protocol_session_custom_msg_fail);
    EXPECT_EQ(message.status, 503);
    EXPECT_EQ(message.context, 11u);
    EXPECT_EQ(alice.reports.await(st_protocol_session_update_fail).status, 503);
    EXPECT_EQ(alice.reports.await(st_protocol_session_timer_fail).status, 503);
    alice.reports.await(st_protocol_register_connection_fail);

    alice.log_in(server.where());
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_EQ(server.await("INVITE")["Call-ID"], dialog["Call-ID"]);
}

// The answers may still come, on the next connection: the peer's 2xx to our lost update is acknowledged, each time, as
// every 2xx must be (RFC 3261 section 13.2.2.4), else the peer would end the call; nothing is reported twice. The peer
// has taken the offer, so that our next one keeps its lines, though the owner has not.
TEST_F(Call, ALateAnswerToWhatWasLostIsAcknowledgedAndNotReported) {
    connect();
    st_protocol_send_session_custom_msg(alice, session, nullptr, 11);
    const sip_message message = server.await("MESSAGE");
    params.description.media.push_back({.media_type = rmp_media_video,
                                        .codecs = {{99, "H264", 90000}},
                                        .connection_mode = rmp_mode_send_receive,
                                        .port = 8002});
    const sip_message ours = lose_update();

    server.send(message.answer(200));
    for (int time = 0; time < 2; ++time) {
        server.send(ours.answer(200).with_body("application/sdp",
                                               peer_sdp + "m=video 9002 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\n"));
        EXPECT_EQ(server.await("ACK").cseq(), ours.cseq());
    }
    EXPECT_THAT(codes(), IsEmpty());

    params.description.media.pop_back();
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_THAT(media_lines(server.await("INVITE").body), ElementsAre("audio 8000", "video 0"));
}

// So is one that comes once a fresh update of ours has gone out, each time, and it is not taken for the answer to
// that one.
TEST_F(Call, ALateAnswerToWhatWasLostIsAcknowledgedAfterAFreshUpdateToo) {
    connect();
    const sip_message lost = lose_update();
    st_protocol_update_session_media(alice, session, offer());
    const sip_message fresh = server.await("INVITE");

    for (int time = 0; time < 2; ++time) {
        server.send(lost.answer(200).with_body("application/sdp", peer_sdp));
        const sip_message ack = server.received.take();
        EXPECT_EQ(ack["CSeq"] + ack["Via"], std::to_string(lost.cseq()) + " ACK" + lost["Via"]);
    }
    server.send(fresh.answer(200).with_body("application/sdp", peer_sdp));
    EXPECT_THAT(codes(), ElementsAre(st_protocol_session_update_ok));
}

// A 2xx whose answer cannot be read fails the update, but the peer has taken the offer all the same: had our next one
// left out the video that the peer took, it would have fewer lines than the peer's session.
TEST_F(Call, AnOfferTakenWithAnAnswerThatCannotBeReadGivesTheLines) {
    connect();
    params.description.media.push_back({.media_type = rmp_media_video,
                                        .codecs = {{99, "H264", 90000}},
                                        .connection_mode = rmp_mode_send_receive,
                                        .port = 8002});
    st_protocol_update_session_media(alice, session, offer());
    const sip_message ours = server.await("INVITE");
    server.send(ours.answer(200).with_body("application/sdp", "junk"));
    EXPECT_EQ(alice.reports.await(st_protocol_session_update_fail).status, 400);
    EXPECT_EQ(server.await("ACK").cseq(), ours.cseq());

    params.description.media.pop_back();
    st_protocol_update_session_media(alice, session, offer());
    EXPECT_THAT(media_lines(server.await("INVITE").body), ElementsAre("audio 8000", "video 0"));
}

// The session's lines are those of the latest offer that the peer took, whichever answer comes first: the late one to
// the lost update that adds video, or the one to the fresh update without it.
struct LateAnswer : Call {
    /// The lines of our offer after both answers.
    std::vector<std::string> lines_after(bool fresh_taken_first) {
        connect();
        params.description.media.push_back({.media_type = rmp_media_video,
                                            .codecs = {{99, "H264", 90000}},
                                            .connection_mode = rmp_mode_send_receive,
                                            .port = 8002});
        const sip_message lost = lose_update();
        params.description.media.pop_back();
        st_protocol_update_session_media(alice, session, offer());
        const sip_message fresh = server.await("INVITE");

        const auto answer_fresh = [&] {
            server.send(fresh_taken_first ? fresh.answer(200).with_body("application/sdp", peer_sdp)
                                          : fresh.answer(488));
            alice.reports.await(fresh_taken_first ? st_protocol_session_update_ok : st_protocol_session_update_fail);
            if (fresh_taken_first) st_protocol_acknowledge_session_update(alice, session);
            EXPECT_EQ(server.await("ACK").cseq(), fresh.cseq());
        };
        if (fresh_taken_first) answer_fresh();
        server.send(lost.answer(200).with_body("application/sdp",
                                               peer_sdp + "m=video 9002 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\n"));
        EXPECT_EQ(server.await("ACK").cseq(), lost.cseq());
        if (!fresh_taken_first) answer_fresh();

        st_protocol_update_session_media(alice, session, offer());
        return media_lines(server.await("INVITE").body);
    }
};

TEST_F(LateAnswer, GivesTheLinesWhenTheFreshUpdateIsRefused) {
    EXPECT_THAT(lines_after(false), ElementsAre("audio 8000", "video 0"));
}

TEST_F(LateAnswer, LeavesTheLinesOfAFresherOfferThatWasTaken) {
    EXPECT_THAT(lines_after(true), ElementsAre("audio 8000"));
}

}  // namespace
