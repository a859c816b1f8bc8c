/*
 * Plays a SIP server for tests. One thread accepts connections and starts a thread for each, which
 * parses messages from the stream and passes them to `handle`; that answers them itself or
 * forwards them to the connection on which the addressee last registered. `mutex_` guards the user
 * table, the connection list and the settings, and is released before a script runs or bytes go
 * out. The separate `writing_` keeps messages sent by different threads from mixing on a stream.
 */
#include "fake_sip/sip_server.h"

#include <openssl/evp.h>

namespace fake {
namespace {

constexpr auto peer_agent = "Orsolo Voice,2.0";
const std::string realm = "test";
const std::string nonce = "4e6f6e6365";

// Lower-case hex, because the digest hashes the inner sums as text: a byte of 78 gives "4e", from
// 78 / 16 = 4 and 78 % 16 = 14.
std::string md5(const std::string& text) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), bytes, &length, EVP_md5(), nullptr);
    std::string hexadecimal;
    for (unsigned index = 0; index < length; ++index)
        hexadecimal += {"0123456789abcdef"[bytes[index] / 16], "0123456789abcdef"[bytes[index] % 16]};
    return hexadecimal;
}

bool is_authorised(const sip_message& request) {
    // The target lies between the first and the last space: "REGISTER sip:test SIP/2.0" has them
    // at 8 and 17, so 8 characters from position 9 give "sip:test".
    const std::size_t start = request.start_line.find(' ') + 1;
    const std::string target = request.start_line.substr(start, request.start_line.rfind(' ') - start);
    const std::string expected =
        md5(md5(request.user_in("From") + ':' + realm + ':') + ':' + nonce + ':' + md5("REGISTER:" + target));
    // The header is not parsed; the expected sum may stand anywhere in it. The semicolon makes a
    // longer cookie that merely begins with the good one fail.
    return request["Authorization"].find(expected) != std::string::npos &&
           request["O-Cookie"].starts_with(std::string("O=") + sip_server::good_cookie + ';');
}

}  // namespace

sip_server::sip_server(const test_support::endpoint& where) : listener_(where) {
    acceptor_ = std::jthread([this] {
        while (test_support::tcp_stream accepted = listener_.accept(test_support::forever)) {
            auto client = std::make_shared<test_support::tcp_stream>(std::move(accepted));
            {
                const std::lock_guard lock(mutex_);
                connections_.remove_if([](const auto& each) { return each.expired(); });
                connections_.push_back(client);
            }
            // The lambda's shared pointer keeps the stream alive while it is served. The list and
            // the user table hold weak ones, so an ended connection expires there by itself.
            servers_.start([this, client] { serve(client); });
        }
    });
}

sip_server::~sip_server() {
    // The order matters: once the acceptor is joined, no connection can join the list after it has
    // been dropped, and the shutdowns end the reads that `servers_.join` would otherwise wait for.
    listener_.shutdown();
    acceptor_.join();
    drop_connections();
    servers_.join();
}

void sip_server::intercept(script first) {
    const std::lock_guard lock(mutex_);
    script_ = std::move(first);
}

void sip_server::record() {
    const std::lock_guard lock(mutex_);
    recording_ = true;
}

void sip_server::challenge_withdrawals() {
    const std::lock_guard lock(mutex_);
    challenging_withdrawals_ = true;
}

sip_message sip_server::await(const std::string& kind) {
    // `handle` fills `received` only while `recording_` is set, so call `record` before the
    // message is due.
    return received.take_until([&](const sip_message& message) { return message.kind() == kind; });
}

void sip_server::send(const sip_message& message) {
    // An answer goes back to the one who asked, a request to the one it is for: bob's 200 to
    // alice's INVITE still has alice in "From".
    send_bytes(message.user_in(message.status() ? "From" : "To"), message.text());
}

void sip_server::send_bytes(const std::string& user, std::string_view bytes) {
    std::unique_lock lock(mutex_);
    // Looking up an unknown user adds an empty entry, which is why `is_known` also checks for
    // expiry. The lock is dropped before the write, so a slow client does not block the others'
    // lookups.
    const connection client = users_[user].lock();
    lock.unlock();
    const std::lock_guard whole_messages(writing_);
    if (client) client->write(bytes);
}

void sip_server::drop_connections() {
    const std::lock_guard lock(mutex_);
    for (const auto& each : std::exchange(connections_, {}))
        if (const connection client = each.lock()) client->shutdown();
}

bool sip_server::is_known(const std::string& user) {
    const std::lock_guard lock(mutex_);
    return users_.contains(user) && !users_[user].expired();
}

void sip_server::serve(const connection& client) {
    std::string unread;
    while (std::optional<sip_message> message = sip_message::read(*client, unread)) handle(client, std::move(*message));
}

void sip_server::handle(const connection& client, sip_message message) {
    const std::string kind = message.kind();
    std::unique_lock lock(mutex_);
    // Entered before any check of the credentials, since `send` finds the way back through this
    // table and even a 401 must reach the client.
    if (kind == "REGISTER") users_[message.user_in("From")] = client;
    const script first = script_;
    const bool recording = recording_;
    const bool challenging_withdrawals = challenging_withdrawals_;
    lock.unlock();

    // Runs without the lock, so a script may itself call `send` or other methods that take it. It
    // comes before the recording, so whoever awaits the message finds the script already done; a
    // message that the script takes is recorded all the same.
    const bool taken = first && first(message);
    if (recording) received.put(message);
    if (taken || kind == "ORSOLOREF" || kind == "200 NOTIFY") return;

    if (kind == "REGISTER") return handle_register(message, challenging_withdrawals);
    if (kind == "INFO") return send(message.answer(200));
    if (kind == "SUBSCRIBE") {
        send(message.answer(200));
        // "To" and "From" change places, so that `send` delivers the NOTIFY to the subscriber. Its
        // 200 is dropped above instead of being forwarded.
        return send(sip_request("NOTIFY", message["To"] + ";tag=fake", message["From"], message["Call-ID"])
                        .with("Event", message["Event"])
                        .with_body("application/billing+xml", account_document));
    }
    // An INVITE that asks for tokens but has a body passes this point and is forwarded.
    if (kind == "INVITE" && message.has("O-Need-Token") && message.body.empty()) {
        return send(message.answer(401)
                        .with("O-Peer-User-Agent", peer_agent)
                        .with_body("application/orsolo+xml", "<token>a</token><token>b</token>"));
    }
    // Answers are forwarded without this check. An ACK to an unknown user is dropped, as SIP has
    // no answer to an ACK.
    if (!message.status() && !is_known(message.user_in("To")))
        return kind == "ACK" ? void() : send(message.answer(404));
    send(kind == "INVITE" && !message.has("O-Peer-User-Agent") ? message.with("O-Peer-User-Agent", peer_agent)
                                                               : message);
}

void sip_server::handle_register(const sip_message& request, bool challenging_withdrawals) {
    // Zero "Expires" withdraws a registration. Without credentials it succeeds at once, unless
    // withdrawals are to be challenged like other registrations.
    if (request["Expires"] == "0" && !request.has("Authorization") && !challenging_withdrawals)
        return send(request.answer(200));
    if (request.has("Authorization")) return send(request.answer(is_authorised(request) ? 200 : 403));
    send(request.answer(401).with("WWW-Authenticate", "Digest realm=\"" + realm + "\", nonce=\"" + nonce + '"'));
}

}  // namespace fake
