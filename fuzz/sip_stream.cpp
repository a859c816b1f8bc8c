// The server's bytes: framing, headers, transactions, multipart bodies, SDP and the masking for the log.

#include "body_helpers.h"
#include "fuzz.h"
#include "sip/builders.h"
#include "sip/stack.h"
#include "transport/log_mask.h"

namespace {

// Answers a request with an ok response carrying the session parameters read from it; a response
// is answered with nothing, though a challenge in it still gets an authorization built.
void handle(sip::stack& stack, sip::message message) {
    const st_protocol::received_message received(std::move(message));
    // Extracted before the branch, so the bodies of responses are parsed too.
    const st_protocol::session_params params{{}, extract_sdp_params(received), extract_custom_params(received)};
    if (!received.is_request()) {
        sip::message request = received;
        if (const auto asked = challenge_in(received)) sip::add_authorization(request, *asked, "user", "", "0");
        return;
    }
    sip::message answer = sip::make_response(received, sip::status::ok);
    add_session_params(answer, params);
    stack.send(answer);
}

}  // namespace

void fuzz(std::string_view bytes) {
    sip::stack stack(
        std::chrono::seconds(1), [](const sip::message& sent) { sent.encode(); }, [](const std::string&) {});
    sip::framer framer;
    try {
        // Two appends make the framer resume a frame that straddles the cut: 7 bytes arrive as 3,
        // then 4.
        for (const std::string_view half : {bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2)}) {
            framer.append(half);
            while (auto frame = framer.next()) {
                // An exception here costs one frame, and the loop goes on; one from the framer
                // itself ends the input.
                try {
                    const sip::message message = frame->parse();
                    st_protocol::masked_text(message);
                    stack.receive(message);
                    handle(stack, message);
                } catch (const sip::exception&) {
                    frame->bad_request();
                }
            }
        }
    } catch (const sip::exception&) {
    }
}
