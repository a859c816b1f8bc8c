#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

#include "jxf/Network/JXFNetworkConnection.h"

enum class VHTTPProgress { Waiting, Done, Failed };

/// The bytes of one connection, in the clear or through TLS. Nothing here blocks.
class VHTTPWire {
public:
    /// Results of `read` besides a count.
    static constexpr int ended = -1;
    static constexpr int broken = -2;

    explicit VHTTPWire(JXFSharedPtr<JXFNetworkConnection> connection) : connection_(std::move(connection)) {}

    JXFNetworkConnection& connection() const { return *connection_; }
    /// The connection has reported an error, so its end will not be an orderly one.
    void noteError() { errorSeen_ = true; }

    /// From now on everything is encrypted. Call `shakeHands` until it has an outcome.
    bool startTls(const std::string& host, bool verify);
    VHTTPProgress shakeHands();

    /// Keeps the bytes until `flush` gets rid of them; wait for that before queueing more.
    bool queue(std::string_view bytes);
    VHTTPProgress flush();

    /// The number of bytes read; 0 when there are none now.
    int read(char* buffer, int length);

private:
    struct TlsCloser {
        void operator()(SSL* tls) const;
    };

    int readConnection(char* buffer, int length);
    template <class Operation>
    int runTls(Operation operation);
    void collectTlsOutput();

    JXFSharedPtr<JXFNetworkConnection> connection_;
    std::unique_ptr<SSL, TlsCloser> tls_;
    std::string outgoing_;
    bool errorSeen_ = false;
};
