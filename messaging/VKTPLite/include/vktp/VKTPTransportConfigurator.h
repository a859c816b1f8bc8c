#pragma once

#include "vktp/VKTPConfigurationDatabase.h"
#include "vktp/VKTPTransport.h"

class JXFNetworkConnection;
class VHTTPRequest;
class VHTTPURL;
class VKTPHttpClient;

/// Turns the configuration into transports and connections. It reads the settings afresh for every call.
class VKTP_API VKTPTransportConfigurator : public virtual JXFObject {
public:
    VKTPTransportConfigurator(JXFSharedPtr<VKTPConfigurationDatabase> configuration, JXFSharedPtr<JXFLogLogger> logger);

    /// Overrides the configured server, unless it is empty, and the port, unless it is 0.
    /// `direct` is for a peer's address: raw TCP to exactly that address, with no proxy and no port check.
    void setServer(const JXFConstStringPtr& server, std::uint16_t port, bool direct);
    /// From retry 1 on, raw TCP goes to the backup servers.
    void setAttempt(int attempt) { attempt_ = attempt; }

    bool useHttpTransport() const;
    /// A new transport with its connection string set.
    JXFSharedPtr<VKTPTransport> createTransport();
    /// A new, unconnected TCP or SOCKS connection.
    JXFSharedPtr<JXFNetworkConnection> createNetworkConnection() const;
    /// For the library's own HTTP users: a client that takes the configured proxies, and a request with its Host.
    ///@{
    JXFSharedPtr<VKTPHttpClient> createHttpClient(const JXFSharedPtr<JXFLogLogger>& logger) const;
    static JXFSharedPtr<VHTTPRequest> createHttpRequest(const JXFSharedPtr<const VHTTPURL>& url);
    ///@}

private:
    JXFStringPtr connectionString() const;
    JXFStringPtr configuredServer() const;
    bool useSocks() const;

    JXFSharedPtr<VKTPConfigurationDatabase> configuration_;
    JXFSharedPtr<JXFLogLogger> logger_;
    JXFStringPtr server_ = JXFString::make("");
    std::uint16_t port_ = 0;
    bool direct_ = false;
    int attempt_ = 0;
};
