#pragma once

#include <functional>
#include <optional>

#include "VHTTPResponseReader.h"
#include "vhttp/VHTTP.h"

class VHTTPBodyStream;

/// Drives one request and its response by the events of the connection and of the request's body.
class VHTTPExchange final : public JXFEventListener {
public:
    struct Plan {
        /// "host:port" of the server or of the proxy.
        std::string firstHop;
        /// The CONNECT request; empty when no tunnel is needed.
        std::string tunnelHead;
        /// The name that the certificate must carry; empty for plain HTTP.
        std::string tlsHost;
        bool verifyCertificate = true;
        std::string requestHead;
        JXFSharedPtr<JXFStream> body;
        int bodyLength = 0;
        bool responseIsHeadOnly = false;
    };
    /// Posts one of the client's events.
    using Report = std::function<void(const char* eventCode, JXFSharedPtr<JXFObject> data)>;

    VHTTPExchange(JXFSharedPtr<JXFNetworkConnection> connection, Plan plan, Report report);

    void start(JXFError& error);
    /// Nothing is reported afterwards.
    void close();

    /// Like VHTTPWire::read.
    int readBody(char* buffer, int length);

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    enum class Phase { Connecting, Tunnelling, ShakingHands, Requesting, ReadingBody, Closed };

    void advance();
    void beginTunnel();
    void awaitTunnel();
    void beginTls();
    void awaitTls();
    void beginRequest();
    void awaitResponse();
    VHTTPProgress sendRequest();
    bool queueNextBlock();
    void deliverResponse();
    void fail(const JXFError& error);

    VHTTPWire wire_;
    Plan plan_;
    Report report_;
    Phase phase_ = Phase::Connecting;
    std::optional<VHTTPResponseReader> reader_;
    int bodyLeft_;
    bool waitingForBody_ = false;
    JXFWeakPtr<VHTTPBodyStream> responseBody_;
};
