#include "VHTTPWire.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>

#include "vhttp/VHTTP.h"

void VHTTPClient::jxfInit() { OPENSSL_init_ssl(0, nullptr); }

void VHTTPWire::TlsCloser::operator()(SSL* tls) const { SSL_free(tls); }

bool VHTTPWire::startTls(const std::string& host, bool verify) {
    const std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context || (verify && SSL_CTX_set_default_verify_paths(context.get()) != 1)) return false;
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

    tls_.reset(SSL_new(context.get()));
    if (!tls_) return false;
    SSL_set_bio(tls_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(tls_.get());
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_.get()), host.c_str()) == 1) return true;
    return SSL_set1_host(tls_.get(), host.c_str()) == 1 && SSL_set_tlsext_host_name(tls_.get(), host.c_str()) == 1;
}

/// Repeats an OpenSSL call as long as the connection has more bytes for it. The result is like that of `read`.
template <class Operation>
int VHTTPWire::runTls(Operation operation) {
    for (;;) {
        ERR_clear_error();
        const int result = operation();
        const int problem = SSL_get_error(tls_.get(), result);
        collectTlsOutput();
        if (problem == SSL_ERROR_NONE) return result;
        if (problem == SSL_ERROR_ZERO_RETURN) return ended;
        if (problem != SSL_ERROR_WANT_READ) return broken;

        std::array<char, SSL3_RT_MAX_PLAIN_LENGTH> record;
        const int count = readConnection(record.data(), record.size());
        // Anybody on the way can close the connection; only TLS's own farewell is the end of the data.
        if (count <= 0) return count == 0 ? 0 : broken;
        BIO_write(SSL_get_rbio(tls_.get()), record.data(), count);
    }
}

void VHTTPWire::collectTlsOutput() {
    BIO* const output = SSL_get_wbio(tls_.get());
    char* bytes = nullptr;
    if (const long count = BIO_get_mem_data(output, &bytes); count > 0)
        outgoing_.append(bytes, static_cast<std::size_t>(count));
    BIO_reset(output);
}

VHTTPProgress VHTTPWire::shakeHands() {
    const int result = runTls([this] { return SSL_do_handshake(tls_.get()); });
    if (flush() == VHTTPProgress::Failed || result < 0) return VHTTPProgress::Failed;
    return result > 0 ? VHTTPProgress::Done : VHTTPProgress::Waiting;
}

bool VHTTPWire::queue(std::string_view bytes) {
    if (tls_) return runTls([&] { return SSL_write(tls_.get(), bytes.data(), static_cast<int>(bytes.size())); }) > 0;
    outgoing_ += bytes;
    return true;
}

VHTTPProgress VHTTPWire::flush() {
    if (outgoing_.empty()) return VHTTPProgress::Done;
    const int count = connection_->write(outgoing_.data(), static_cast<int>(outgoing_.size()));
    if (count < 0) return VHTTPProgress::Failed;
    outgoing_.erase(0, static_cast<std::size_t>(count));
    return outgoing_.empty() ? VHTTPProgress::Done : VHTTPProgress::Waiting;
}

int VHTTPWire::read(char* buffer, int length) {
    return tls_ ? runTls([&] { return SSL_read(tls_.get(), buffer, length); }) : readConnection(buffer, length);
}

int VHTTPWire::readConnection(char* buffer, int length) {
    const int count = connection_->read(buffer, length);
    if (count >= 0) return count;
    return errorSeen_ ? broken : ended;
}
