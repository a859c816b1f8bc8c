/*
 * Opens a TCP connection to a destination through a SOCKS version 4 or 5 proxy, and then passes
 * data through unchanged. The state moves from connecting through greeting, optional credentials
 * and connect request to connected; each reply that handleReply accepts sends the next request. An
 * asynchronous connect is driven by the tunnel's events in processEvent, a blocking one by the
 * loop in handshakeBlocking, and both use the same steps. Until the handshake is over, the user's
 * reads and writes are refused.
 */
#include "jxf/Network/JXFSOCKSConnection.h"

#include <utility>

#include "jxf/Network/JXFHostEntry.h"
#include "jxf/Util/JXFClock.h"

namespace {

constexpr unsigned maxCredentialCharacters = 256;
// Each credential is sent behind a length of one byte, so 255 is the most that fits. The setters
// count characters, and sendCredentials counts the bytes after conversion.
constexpr std::size_t maxCredentialBytes = 255;

constexpr char version4 = 4;
constexpr char version5 = 5;
constexpr char credentialsVersion = 1;
constexpr char noAuthentication = 0;
constexpr char usernamePassword = 2;
constexpr char connectCommand = 1;
constexpr char succeeded = 0;
constexpr char version4Granted = 0x5A;

constexpr char ip4Address = 1;
constexpr char domainName = 3;
constexpr char ip6Address = 4;

// The second byte carries the verdict in every reply handled here: the chosen method, the login
// status or the connect result.
constexpr std::size_t statusAt = 1;
constexpr std::size_t addressTypeAt = 3;
constexpr std::size_t addressAt = 4;
constexpr std::size_t portLength = 2;
constexpr std::size_t shortReplyLength = 2;
constexpr std::size_t version4ReplyLength = 8;

void storeCredential(JXFConstStringPtr& credential, const JXFConstStringPtr& value, JXFError& error) {
    if (error.failed()) return;
    if (value && value->length() > maxCredentialCharacters)
        error = JXFCommonErrors::FND_commonInvalidParameter;
    else
        credential = JXFString::make(value);
}

std::string asciiOf(const JXFConstStringPtr& text) { return JXFString::make(text)->toAscii()->data(); }

/// The length of a version 5 CONNECT reply, as far as its first bytes tell; 0 when it is malformed.
std::size_t connectReplyLength(std::string_view reply) {
    // The length cannot be told before the fifth byte, which for a domain name holds the name's
    // length. Until then the answer is 5, enough to fetch that byte.
    if (reply.size() <= addressAt) return addressAt + 1;
    switch (reply[addressTypeAt]) {
        case ip4Address: return addressAt + JXFIPAddress::ip4Length + portLength;
        case ip6Address: return addressAt + JXFIPAddress::ip6Length + portLength;
        // A name of 11 bytes gives 4 + 1 + 11 + 2 = 18. Without the cast, a length above 127 could
        // turn negative where char is signed.
        case domainName: return addressAt + 1 + static_cast<unsigned char>(reply[addressAt]) + portLength;
        default: return 0;
    }
}

}  // namespace

JXFSOCKSConnection::JXFSOCKSConnection() : tunnel_(JXFTCPConnection::createNetworkConnection()) {
    tunnel_->setListener(this);
}

void JXFSOCKSConnection::setUsername(const JXFConstStringPtr& name, JXFError& error) {
    storeCredential(username_, name, error);
}

void JXFSOCKSConnection::setPassword(const JXFConstStringPtr& password, JXFError& error) {
    storeCredential(password_, password, error);
}

void JXFSOCKSConnection::connect(const JXFConstStringPtr& connectionString, bool asynchronous, unsigned timeoutMs,
                                 JXFError& error) {
    if (error.failed()) return;
    // A blocking connect keeps to its time limit until the tunnel is open, not only while it reaches the proxy.
    deadline_ = asynchronous || timeoutMs == 0 ? std::nullopt
                                               : std::optional(JXFClock::now() + std::chrono::milliseconds(timeoutMs));
    const auto whole = JXFString::make(connectionString);
    // The string is "proxy|destination" or just the destination. Without a bar find gives -1, so
    // the substring from 0 is the whole string and the proxy comes from proxy().
    const int bar = whole->find('|');
    resolveDestination(whole->substring(bar + 1, -1), error);
    if (error.failed()) return shutdown();

    tunnel_->connect(bar > 0 ? whole->substring(0, bar) : proxy(), asynchronous, timeoutMs, error);
    setSOCKSState(SOCKSStateConnectingToProxy);
    // An asynchronous connect returns here and goes on in processEvent; a blocking one completes
    // the handshake before it returns.
    if (!error.failed() && (asynchronous || handshakeBlocking())) return;
    shutdown();
    error = JXFCommonErrors::FND_netFailedToConnectToProxy;
}

void JXFSOCKSConnection::resolveDestination(const JXFConstStringPtr& destination, JXFError& error) {
    JXFTCPConnection::parseConnectionString(destination, destinationHost_, destinationPort_, error);
    JXFHostEntry entry;
    entry.resolve(destinationHost_, error);
    unsigned first = 0;
    // toBinary writes straight into the string, so it needs its full size first. The name is
    // resolved here and not by the proxy, since the connect requests carry an IPv4 address.
    destinationAddress_.assign(JXFIPAddress::ip4Length, '\0');
    if (const auto address = entry.addresses(first, error))
        address->toBinary(destinationAddress_.data(), JXFIPAddress::ip4Length);
}

void JXFSOCKSConnection::shutdown() {
    setSOCKSState(SOCKSStateIdle);
    tunnel_->shutdown();
    // Drops a half-read reply, which would otherwise be taken for the start of the next
    // handshake's first one.
    reply_.clear();
}

void JXFSOCKSConnection::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    // A step learns of these from the read or write that caused them.
    if (inStep_) return;
    if (state_ == SOCKSStateIdle || isConnected()) {
        // The state changes before the event is posted, so a listener that reacts to it already
        // finds the connection closed.
        if (code == DisconnectEvent) setSOCKSState(SOCKSStateIdle);
        return postMessage(code, {}, event->eventParameter());
    }
    if (code == WriteEvent) return;

    // Reads and writes on the tunnel can raise events of their own. The flag keeps them from
    // starting a second step inside this one.
    inStep_ = true;
    // Any other event during the handshake, such as an error or a disconnect, leaves this false
    // and ends the attempt.
    const bool going = (code == ConnectEvent && sendFirstRequest()) || (code == ReadEvent && receive());
    inStep_ = false;
    if (!going) return failHandshake();
    // The step went well but the proxy still owes a reply; the next read event continues.
    if (!isConnected()) return;
    postMessage(ConnectEvent);
    // Checked again, because the listener may have shut the connection down while it handled the
    // connect event.
    if (isConnected()) postMessage(WriteEvent);
}

void JXFSOCKSConnection::failHandshake() {
    // Comes first, so that the listener hears of the failure when the state is idle again.
    shutdown();
    postMessage(ConnectionFailureEvent);
}

bool JXFSOCKSConnection::handshakeBlocking() {
    inStep_ = true;
    bool going = sendFirstRequest();
    while (going && !isConnected()) going = receive();
    inStep_ = false;
    return going;
}

bool JXFSOCKSConnection::sendFirstRequest() {
    // Version 4 has no greeting and no choice of method, so the connect request is the first
    // message.
    if (version_ == SOCKSVersion4) return sendConnect();
    // The second byte counts the methods on offer. A password login is offered only when there is
    // a user name.
    if (username()->isEmpty()) return send(std::string{version5, 1, noAuthentication}, SOCKSStateHelloSent);
    return send(std::string{version5, 2, noAuthentication, usernamePassword}, SOCKSStateHelloSent);
}

bool JXFSOCKSConnection::sendCredentials() {
    std::string request{credentialsVersion};
    for (const std::string& field : {asciiOf(username_), asciiOf(password_)}) {
        if (field.size() > maxCredentialBytes) return false;
        // For "user" and "pass" the request is 1, 4, "user", 4, "pass": 11 bytes in all.
        request += static_cast<char>(field.size()) + field;
    }
    return send(request, SOCKSStateAuthSent);
}

bool JXFSOCKSConnection::sendConnect() {
    setSOCKSState(SOCKSStateAuthenticated);
    // The port goes high byte first: 8080 becomes 31 and 144, as 31 * 256 + 144 = 8080.
    const std::string port{static_cast<char>(destinationPort_ >> 8), static_cast<char>(destinationPort_)};
    // Version 4 puts the port before the address, and the last zero byte ends an empty user id.
    // Version 5 below puts the address first, after a reserved zero and the address type.
    if (version_ == SOCKSVersion4)
        return send(std::string{version4, connectCommand} + port + destinationAddress_ + '\0', SOCKSStateConnectSent);
    return send(std::string{version5, connectCommand, 0, ip4Address} + destinationAddress_ + port,
                SOCKSStateConnectSent);
}

bool JXFSOCKSConnection::send(std::string_view request, JXFSOCKSState next) {
    // replyLength and handleReply go by the state to know which reply they have, so it has to name
    // the request now being sent.
    setSOCKSState(next);
    const int length = static_cast<int>(request.size());
    // A request that is only partly written counts as a failure; the rest is not kept for later.
    return tunnel_->write(request.data(), length) == length;
}

/// Reads no further than the reply, since what follows it belongs to the tunnel's user.
bool JXFSOCKSConnection::receive() {
    // The target is worked out anew each time, as it can grow: a version 5 connect reply asks for
    // 5 bytes first and for 10 once they show an IPv4 address. A malformed reply gives 0, which
    // ends the loop and fails the check below.
    while (reply_.size() < replyLength()) {
        std::string piece(replyLength() - reply_.size(), '\0');
        const int count = readReply(piece.data(), static_cast<int>(piece.size()));
        // Only an asynchronous tunnel has nothing yet; a blocking one has run out of time.
        if (count <= 0) return count == 0 && tunnel_->isAsynchronous();
        reply_.append(piece, 0, static_cast<std::size_t>(count));
    }
    return replyLength() != 0 && handleReply();
}

int JXFSOCKSConnection::readReply(char* buffer, int length) {
    if (!deadline_) return tunnel_->read(buffer, length);
    // Rounded up, so that the last fraction of a millisecond still allows a read of 1 ms. Once the
    // time is up the result is 0, which receive treats as a failure on a blocking tunnel.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - JXFClock::now()).count();
    return left > 0 ? tunnel_->read(buffer, length, static_cast<unsigned>(left)) : 0;
}

std::size_t JXFSOCKSConnection::replyLength() const {
    if (state_ != SOCKSStateConnectSent) return shortReplyLength;
    return version_ == SOCKSVersion4 ? version4ReplyLength : connectReplyLength(reply_);
}

bool JXFSOCKSConnection::handleReply() {
    // Empties reply_ before the next request goes out, so that the next reply is gathered from its
    // first byte.
    const char status = std::exchange(reply_, {})[statusAt];
    switch (state_) {
        case SOCKSStateHelloSent:
            // The proxy may pick the password method although it was not offered; without a user
            // name that ends the handshake.
            if (status == usernamePassword) return !username()->isEmpty() && sendCredentials();
            return status == noAuthentication && sendConnect();
        case SOCKSStateAuthSent: return status == succeeded && sendConnect();
        case SOCKSStateConnectSent:
            // The versions mark success differently: 0x5A in version 4, 0 in version 5.
            if (status != (version_ == SOCKSVersion4 ? version4Granted : succeeded)) return false;
            setSOCKSState(SOCKSStateConnected);
            return true;
        default: return false;
    }
}

// Refused before the handshake is over, since a read by the user would take bytes of the proxy's
// replies.
int JXFSOCKSConnection::read(char* buffer, int length) { return isConnected() ? tunnel_->read(buffer, length) : -1; }

int JXFSOCKSConnection::read(char* buffer, int length, unsigned timeoutMs) {
    return isConnected() ? tunnel_->read(buffer, length, timeoutMs) : -1;
}

int JXFSOCKSConnection::write(const char* buffer, int length) {
    return isConnected() ? tunnel_->write(buffer, length) : -1;
}

int JXFSOCKSConnection::write(const char* buffer, int length, unsigned timeoutMs) {
    return isConnected() ? tunnel_->write(buffer, length, timeoutMs) : -1;
}

JXFStringPtr JXFSOCKSConnection::localConnectionString() const {
    return isConnected() ? tunnel_->localConnectionString() : JXFString::make("");
}

JXFStringPtr JXFSOCKSConnection::remoteConnectionString() const {
    if (!isConnected()) return JXFString::make("");
    // Names the destination as the caller gave it; the tunnel's own peer is the proxy.
    return JXFTCPConnection::createConnectionString(destinationHost_, destinationPort_);
}

void JXFSOCKSConnection::setReuseAddr(bool on, JXFError& error) {
    // The base class and the tunnel both get the setting, as the tunnel owns the real socket. The
    // next two setters do likewise.
    JXFNetworkConnection::setReuseAddr(on, error);
    tunnel_->setReuseAddr(on, error);
}

void JXFSOCKSConnection::setLinger(bool on, unsigned time, JXFError& error) {
    JXFNetworkConnection::setLinger(on, time, error);
    tunnel_->setLinger(on, time, error);
}

void JXFSOCKSConnection::setExclusiveAddrUse(bool on, JXFError& error) {
    JXFNetworkConnection::setExclusiveAddrUse(on, error);
    tunnel_->setExclusiveAddrUse(on, error);
}
