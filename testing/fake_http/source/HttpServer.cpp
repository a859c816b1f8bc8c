/*
 * Serves HTTP and TLS to test clients with blocking calls. An acceptor thread puts each connection
 * into peers_ and gives it a worker, which runs serve: it detects TLS, reads the head and body,
 * records the request and then calls the handler. The mutex guards requests_ and peers_ and is
 * never held while a handler runs. HttpPeer hides whether bytes pass through OpenSSL or straight
 * through the socket, so the parser works the same for both.
 */
#include "fake_http/HttpServer.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <sstream>

namespace fake {
namespace {

constexpr char tlsHandshakeRecord = 0x16;
constexpr long oneDay = 24 * 60 * 60;

// Takes ownership of a fresh OpenSSL object and turns a null result into an exception, so callers
// need not check.
template <class T>
std::shared_ptr<T> own(T* object, void (*release)(T*)) {
    if (!object) throw std::runtime_error("OpenSSL is out of memory");
    return {object, release};
}

}  // namespace

Certificate::Certificate(const std::string& host) : context_(own(SSL_CTX_new(TLS_server_method()), SSL_CTX_free)) {
    const auto key = own(EVP_EC_gen("P-256"), EVP_PKEY_free);
    const auto owner = own(X509_new(), X509_free);
    X509* const certificate = owner.get();
    X509_set_version(certificate, X509_VERSION_3);
    // Valid from a day ago until a day ahead, so a small difference between clocks does no harm.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -oneDay);
    X509_gmtime_adj(X509_getm_notAfter(certificate), oneDay);
    X509_set_pubkey(certificate, key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    const std::string name = (std::isdigit(host.front()) ? "IP:" : "DNS:") + host;
    const auto extension =
        own(X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, name.c_str()), X509_EXTENSION_free);
    X509_add_ext(certificate, extension.get(), -1);
    // The signature covers all the fields, so anything added to the certificate must be set before
    // this.
    X509_sign(certificate, key.get(), EVP_sha256());

    SSL_CTX_use_certificate(context(), certificate);
    SSL_CTX_use_PrivateKey(context(), key.get());
    PEM_write_bio_X509(own(BIO_new_file(file().c_str(), "w"), BIO_free_all).get(), certificate);
}

std::string HttpRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
}

std::string HttpRequest::path() const {
    constexpr std::string_view scheme = "http://";
    return target.starts_with(scheme) ? target.substr(target.find('/', scheme.size())) : target;
}

bool HttpPeer::write(std::string_view bytes) const {
    return tls_ ? SSL_write(tls_.get(), bytes.data(), static_cast<int>(bytes.size())) > 0 : stream_.write(bytes);
}

bool HttpPeer::respond(int code, std::string_view body) const {
    return write("HTTP/1.1 " + std::to_string(code) + (code == 200 ? " OK" : " Trouble") +
                 "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                 std::string(body));
}

std::string HttpPeer::read(std::size_t count) const {
    if (!tls_) return stream_.read(count);
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    // One TLS read may bring less than was asked for, so it goes on until the count is reached or
    // a read fails.
    for (std::size_t more = 0; filled < count && SSL_read_ex(tls_.get(), &bytes[filled], count - filled, &more);)
        filled += more;
    return bytes.substr(0, filled);
}

bool HttpPeer::readHead(HttpRequest& request) const {
    std::string head;
    while (!head.ends_with("\r\n\r\n")) {
        // Byte by byte, so that nothing after the blank line is swallowed: the body, or the TLS
        // handshake that follows a CONNECT, must still be there for the next reader.
        const std::string byte = read(1);
        if (byte.empty()) return false;
        head += byte;
    }
    std::erase(head, '\r');
    std::istringstream lines(head);
    std::string line;
    std::getline(lines >> request.method >> request.target, line);
    // A tunnelled request is read into the same object as its CONNECT, whose headers must not
    // linger.
    request.headers.clear();
    while (std::getline(lines, line) && !line.empty()) {
        std::string name = line.substr(0, line.find(": "));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // For "Host: a" the name has 4 characters and the value starts at 6. A line without ": "
        // becomes a name with an empty value.
        request.headers[name] = line.substr(std::min(name.size() + 2, line.size()));
    }
    return true;
}

bool HttpPeer::startTls(const Certificate& certificate) {
    tls_ = own(SSL_new(certificate.context()), SSL_free);
    SSL_set_fd(tls_.get(), stream_.descriptor());
    return SSL_accept(tls_.get()) == 1;
}

HttpServer::HttpServer(Handler handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)), listener_(options_.where) {
    // OpenSSL writes to the socket itself, without asking to be spared the signal.
    std::signal(SIGPIPE, SIG_IGN);
    acceptor_ = std::thread([this] { acceptConnections(); });
}

// The order matters. Once the acceptor has been joined no peer can be added; shutting the streams
// down then wakes handlers blocked on them. The lock must be released before the workers are
// joined, since each needs it to remove its peer.
HttpServer::~HttpServer() {
    listener_.shutdown();
    acceptor_.join();
    std::unique_lock lock(mutex_);
    for (const HttpPeer& peer : peers_) peer.stream_.shutdown();
    lock.unlock();
    workers_.clear();
}

std::vector<HttpRequest> HttpServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void HttpServer::acceptConnections() {
    while (test_support::tcp_stream stream = listener_.accept(test_support::forever)) {
        const std::lock_guard lock(mutex_);
        // A list keeps the iterator valid while other peers come and go. The worker erases its own
        // peer, which must be the last thing it does with it.
        workers_.emplace_back([this, peer = peers_.emplace(peers_.end(), std::move(stream))] {
            serve(*peer);
            const std::lock_guard done(mutex_);
            peers_.erase(peer);
        });
    }
}

void HttpServer::serve(HttpPeer& peer) {
    HttpRequest request;
    char first = 0;
    // Peeking leaves the byte in the socket for whoever reads next, OpenSSL or readHead. If the
    // client has gone, first stays 0 and readHead fails.
    recv(peer.stream_.descriptor(), &first, 1, MSG_PEEK);
    request.secure = first == tlsHandshakeRecord;
    if (!request.secure && !peer.readHead(request)) return;
    if (request.method == "CONNECT") {
        // Saved now because the request inside the tunnel overwrites the target.
        request.tunnel = request.target;
        request.secure = peer.write("HTTP/1.1 200 Connection established\r\n\r\n");
    }
    if (request.secure && !(options_.certificate && peer.startTls(*options_.certificate) && peer.readHead(request)))
        return;

    if (options_.readsBodies) {
        // The leading zero turns a missing header into 0 and leaves a number as it is: "0" + "12"
        // is 12.
        const std::size_t length = std::stoul('0' + request.header("content-length"));
        request.body = peer.read(length);
        if (request.body.size() < length) return;
    }
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    // Handlers may call requests, which takes the same mutex, as the file relay's does.
    lock.unlock();
    handler_(request, peer);
    if (peer.tls_) SSL_shutdown(peer.tls_.get());
}

}  // namespace fake
