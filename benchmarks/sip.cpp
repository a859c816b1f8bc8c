/*
 * Compares how fast the project's own SIP code and oSIP take in and write out the same INVITE with
 * its SDP body. Each pass parses the message, parses and encodes the session description, and
 * encodes the message again. `rate` repeats one such pass and divides the count by the time taken.
 */
#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include "figure.h"
#include "sip/body.h"

namespace {

constexpr int messages = 20'000;

const std::string description =
    "v=0\r\no=- 1234 1234 IN IP4 127.0.0.1\r\ns=Orsolo Voice,2.0\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 8000 RTP/AVP 0 8 97 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:97 speex/16000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n"
    "a=candidate:abcdefgh 1 ijklmnop UDP 1 127.0.0.1 8000 channel-type 1\r\n"
    "a=candidate:abcdefgh 2 ijklmnop UDP 1 127.0.0.1 8001 channel-type 1\r\na=ptime:20\r\n";

// The length is computed from `description`, which must stay defined above: objects in one file
// are initialised in order, and this one copies its text.
const std::string invite =
    "INVITE sip:bob@127.0.0.1:5060;transport=tcp SIP/2.0\r\n"
    "Via: SIP/2.0/TCP 127.0.0.1:5061;branch=z9hG4bK0b6f1c3e-7d0a-4a53-9a55-3f1f0e2d4c6b\r\n"
    "To: \"Bob\" <sip:bob@127.0.0.1:5060;transport=tcp>\r\n"
    "From: \"Alice\" <sip:alice@127.0.0.1:5060;transport=tcp>;tag=0123456789abcdef\r\n"
    "Call-ID: 5d0c9a52-1c0e-4f0b-8a43-6f3b2a1d9e77\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\n"
    "Contact: <sip:alice@127.0.0.1:5060;transport=tcp>\r\nUser-Agent: Orsolo Voice,2.0\r\nSupported: timer\r\n"
    "Session-Expires: 3600;refresher=uac\r\nMin-SE: 90\r\nAllow: INVITE, ACK, CANCEL, INFO, UPDATE, BYE\r\n"
    "Content-Type: application/sdp\r\nContent-Length: " +
    std::to_string(description.size()) + "\r\n\r\n" + description;

void read_and_write() {
    // Kept between passes, as a connection would keep it. Each pass appends exactly one whole
    // message and takes one out, so nothing piles up.
    static sip::framer framer;
    framer.append(invite);
    sip::message message = framer.next()->parse();
    message.body = sip::body::parse(message).sdp->encode();
    message.encode();
}

void read_and_write_with_osip() {
    // A static local is initialised on the first call only, so later passes do not pay for the
    // parser's setup.
    [[maybe_unused]] static const int initialised = parser_init();
    osip_message_t* message = nullptr;
    sdp_message_t* session = nullptr;
    osip_body_t* body = nullptr;
    char *written_session = nullptr, *written = nullptr;
    std::size_t length = 0;

    osip_message_init(&message);
    sdp_message_init(&session);
    if (osip_message_parse(message, invite.data(), invite.size()) < 0 || osip_message_get_body(message, 0, &body) < 0 ||
        sdp_message_parse(session, body->body) < 0 || sdp_message_to_str(session, &written_session) < 0)
        throw std::runtime_error("oSIP refused the INVITE");
    // Marks the message as changed, so that oSIP writes it out anew and does not hand back text it
    // has kept.
    osip_message_force_update(message);
    osip_message_to_str(message, &written, &length);

    // Both strings were allocated by oSIP and belong to the caller. `body` is not freed, because
    // it points into the message.
    osip_free(written);
    osip_free(written_session);
    sdp_message_free(session);
    osip_message_free(message);
}

template <void (*Once)()>
double rate() {
    return messages / bench::seconds([] {
               for (int n = 0; n < messages; ++n) Once();
           });
}

const bench::figure message_rate("sip_message_rate", "messages/s", rate<read_and_write>, rate<read_and_write_with_osip>,
                                 bench::at_least(1.0), {.at_least = 9});

}  // namespace
