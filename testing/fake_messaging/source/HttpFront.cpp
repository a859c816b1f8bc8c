/*
 * Carries the messaging protocol over HTTP: takes a packet out of a POSTed XML envelope, gives it
 * to the switchboard and answers with what has been written to that link. A request with a secret
 * opens a session; later ones must show a hash made with that secret and a counter not used
 * before. Packets for the client wait as XML elements in the link's outbox until the answer to a
 * POST or to a poll takes them. The front's lock covers the session table and the interceptor; a
 * link's own lock covers its outbox and counters.
 */
#include "fake_messaging/HttpFront.h"

#include <openssl/sha.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <set>

namespace fake {
namespace {

using namespace std::chrono_literals;

const std::string sessionGone = R"(<Error Message="invalid request"/>)";
const std::map<std::string, char> entities{{"quot", '"'}, {"amp", '&'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}};

// Reads two digits as one byte, so "4A6f" gives 0x4A and 0x6F. Characters that are not hexadecimal
// make std::stoi throw.
std::string fromHex(const std::string& text) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < text.size(); at += 2)
        bytes += static_cast<char>(std::stoi(text.substr(at, 2), nullptr, 16));
    return bytes;
}

std::string hexDigest(const std::string& input) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    std::string text;
    for (const unsigned char byte : digest) {
        // Two digits and the terminating null that snprintf adds. The digits are upper case, and
        // verify compares them as text, so the client's hash has to be upper case too.
        std::array<char, 3> digits{};
        std::snprintf(digits.data(), digits.size(), "%02X", byte);
        text += digits.data();
    }
    return text;
}

/// In a request each numeric reference stands for one byte.
std::string unescape(const std::string& text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '&') {
            const std::string name = text.substr(at + 1, text.find(';', at) - at - 1);
            // For "&#195;" the name is "#195" and gives the byte 0xC3; "&lt;" is looked up in the
            // table. The step below moves to the semicolon, which the loop then passes.
            bytes += name[0] == '#' ? static_cast<char>(std::stoi(name.substr(1))) : entities.at(name);
            at += name.size() + 1;
        } else if (text[at] != '^') {
            bytes += text[at];
        } else if (const char mark = text.at(++at); mark == '$') {
            // "^$" becomes the two bytes that decodeFields looks for as its separator, which is
            // why a body has to be unescaped before it is decoded.
            bytes += "\xC0\x80";
        } else {
            // Control characters arrive as a caret and a printable mark: "^M" is 77 - 64 = 13, and
            // "^a" is 97 - 70 = 27. A doubled caret is a caret.
            bytes += mark == '^' ? mark : static_cast<char>(mark - (mark >= 'a' ? 70 : 64));
        }
    }
    return bytes;
}

/// A reply is read as XML text, so it carries real UTF-8.
std::string escape(const std::string& value) {
    std::string text;
    for (const char byte : value) {
        // These three would be read as markup, so '&' goes out as "&#38;". Bytes from 0x80 up pass
        // through the last branch unchanged, which keeps UTF-8 sequences whole; a caret is doubled
        // there.
        if (byte == '&' || byte == '<' || byte == '>')
            text += "&#" + std::to_string(byte) + ';';
        else if (byte >= 0 && byte < ' ')
            text += {'^', static_cast<char>(byte + (byte > 0x1A ? 70 : 64))};
        else
            text.append(byte == '^' ? 2 : 1, byte);
    }
    return text;
}

Packet packetIn(const std::string& envelope) {
    // Cutting the envelope here keeps the attribute lookups off the enclosing element, whose
    // SessionId is a name such as "session-7" and not a number.
    const std::string element = envelope.substr(envelope.find("<Vktp "));
    const std::size_t start = element.find('>') + 1;
    Packet packet(static_cast<std::uint16_t>(std::stoi(attributeIn(element, "Command"))),
                  std::stoi(attributeIn(element, "Status")),
                  decodeFields(unescape(element.substr(start, element.find('<', start) - start))));
    // Ids start at 0xC0DE0001, which is 3235774465 and too large for the int that std::stoi gives.
    packet.sessionId = static_cast<std::uint32_t>(std::stoul(attributeIn(element, "SessionId")));
    return packet;
}

std::string elementOf(const Packet& packet) {
    std::string text = "<Vktp Command='" + std::to_string(packet.command) + "' Status='" +
                       std::to_string(packet.status) + "' Version='" + std::to_string(packet.version) + "'>";
    for (const Field& field : packet.fields) text += std::to_string(field.code) + "^$" + escape(field.value) + "^$";
    return text + "</Vktp>\n";
}

}  // namespace

std::string attributeIn(const std::string& envelope, const std::string& name) {
    // The leading space stops a match at the end of a longer attribute name. Only double quotes
    // are recognised, and a missing attribute gives the same empty string as an empty one.
    const std::size_t at = envelope.find(' ' + name + "=\"");
    if (at == std::string::npos) return "";
    // Skips the space, the name, the equals sign and the opening quote: the name's length and
    // three more.
    const std::size_t start = at + name.size() + 3;
    return envelope.substr(start, envelope.find('"', start) - start);
}

/// Packets go out with the answers to POSTs until the client polls, and from then on are kept until it confirms them.
class HttpLink : public Link {
public:
    explicit HttpLink(std::string secret) : secret_(std::move(secret)) {}

    // Depends on the session id, so it is meaningful only after Switchboard::open has set that.
    std::string name() const { return "session-" + std::to_string(sessionId); }

    void write(const Packet& packet) override {
        const std::lock_guard lock(mutex_);
        outbox_.push_back(elementOf(packet));
        changed_.notify_all();
    }

    void close() override {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    bool verify(const std::string& envelope) {
        const std::string counter = attributeIn(envelope, "ClientCounter");
        const std::string input = counter + name() + secret_ + attributeIn(envelope, "Channel");
        const std::lock_guard lock(mutex_);
        // The counter is stored only when the hash matches, so a request with a wrong hash does
        // not use it up. A repeated counter makes the insertion fail and the request is refused.
        return attributeIn(envelope, "ClientHash") == hexDigest(input) && counters_.insert(counter).second;
    }

    std::string answerPost() {
        const std::lock_guard lock(mutex_);
        if (polling_) return reply("Channel='ClientPost'", outbox_.size());
        // Sends what earlier answers left over and counts it as delivered at once. With five
        // packets in the outbox and three delivered, this sends indexes 3 and 4 and sets
        // delivered_ to 5.
        return reply("Channel='ClientPost'", std::exchange(delivered_, outbox_.size()));
    }

    std::string answerPoll(const std::string& confirmed, const HttpPeer& peer) {
        std::unique_lock lock(mutex_);
        polling_ = true;
        // The client confirms by returning the ServerSeqno of an earlier answer. Taking the larger
        // number keeps a late, smaller confirmation from causing packets to be sent again. The
        // wait below ends after 10 ms at the latest, because nothing signals the condition when
        // the peer hangs up.
        if (!confirmed.empty()) delivered_ = std::max(delivered_, std::stoul(confirmed));
        while (delivered_ >= outbox_.size() && !closed_ && !peer.hangsUp(0ms)) changed_.wait_for(lock, 10ms);
        // A closed link still hands out its unconfirmed packets; the session is reported gone once
        // none are left.
        if (delivered_ >= outbox_.size()) return sessionGone;
        // delivered_ stays as it is until the next confirmation. With three packets and one
        // confirmed, indexes 1 and 2 go out under ServerSeqno 3, and they go out again if the next
        // poll does not confirm 3.
        return reply("Channel='ServerPost' ServerSeqno='" + std::to_string(outbox_.size()) + "'", delivered_);
    }

private:
    std::string reply(const std::string& attributes, std::size_t firstPacket) const {
        std::string text = "<Session SessionId='" + name() + "' " + attributes + ">\n";
        for (std::size_t index = firstPacket; index < outbox_.size(); ++index) text += outbox_[index];
        return text + "</Session>";
    }

    const std::string secret_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> counters_;
    // Never shortened, since ServerSeqno and delivered_ count from the start of the session.
    std::vector<std::string> outbox_;
    std::size_t delivered_ = 0;
    bool polling_ = false;
    bool closed_ = false;
};

HttpFront::HttpFront(Switchboard& switchboard, const std::string& address)
    : switchboard_(switchboard), address_(address), certificate_(address) {
    // Started last, because a request may arrive as soon as the server exists and its handler uses
    // the members set above.
    server_.emplace([this](const HttpRequest& request, HttpPeer& peer) { handle(request, peer); },
                    HttpServer::Options{.where = {address}, .certificate = &certificate_});
}

HttpFront::~HttpFront() {
    // The server goes before the walk over sessions_, which takes no lock. The switchboard shares
    // ownership of the links and has to be told to let them go.
    server_.reset();
    for (const auto& [name, link] : sessions_) switchboard_.closed(*link);
}

void HttpFront::intercept(Interceptor interceptor) {
    const std::lock_guard lock(mutex_);
    interceptor_ = std::move(interceptor);
}

void HttpFront::handle(const HttpRequest& request, HttpPeer& peer) {
    std::unique_lock lock(mutex_);
    // A copy, so that the interceptor runs without the lock and neither holds up other requests
    // nor blocks a call to intercept. When it returns true, the request counts as answered.
    const Interceptor interceptor = interceptor_;
    lock.unlock();
    if (interceptor && interceptor(request, peer)) return;
    if (request.path() == "/capacity")
        peer.respond(200, "COLO_CAPACITY=1\nCS_IP_ADDRESS=" + address_ + '\n');
    else
        peer.respond(200, serve(request, peer));
}

std::string HttpFront::serve(const HttpRequest& request, const HttpPeer& peer) {
    const std::string& envelope = request.body;
    const auto link = attributeIn(envelope, "Secret").empty() ? findSession(envelope) : openSession(request);
    if (!link) {
        ++violations_;
        return sessionGone;
    }
    // A poll carries no packet, so it has to leave before packetIn looks for one.
    if (attributeIn(envelope, "Channel") == "ServerPost")
        return link->answerPoll(attributeIn(envelope, "ServerSeqno"), peer);
    try {
        switchboard_.receive(*link, packetIn(envelope));
    } catch (const MalformedPacket& fault) {
        // A malformed body is reported but does not end the session: the POST still gets its
        // normal answer.
        switchboard_.violation(*link, fault.what());
    }
    return link->answerPost();
}

std::shared_ptr<HttpLink> HttpFront::openSession(const HttpRequest& request) {
    // The secret travels in this request, so it is accepted over a secure connection only. The
    // null makes serve count a violation.
    if (!request.secure) return nullptr;
    const auto link = std::make_shared<HttpLink>(fromHex(attributeIn(request.body, "Secret")));
    // Has to come before name(), which is the key in the table and contains the id given here.
    switchboard_.open(link);
    const std::lock_guard lock(mutex_);
    return sessions_[link->name()] = link;
}

std::shared_ptr<HttpLink> HttpFront::findSession(const std::string& envelope) {
    const std::lock_guard lock(mutex_);
    const auto session = sessions_.find(attributeIn(envelope, "SessionId"));
    // verify uses up the request's counter, so this lookup can succeed only once for a given
    // request.
    return session != sessions_.end() && session->second->verify(envelope) ? session->second : nullptr;
}

}  // namespace fake
