#include "vktp/VKTPTransportConfigurator.h"

#include "http/VKTPHttpCsTransport.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Network/JXFSOCKSConnection.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPText.h"
#include "transport/VKTPRawTransport.h"

using ConnectionMode = VKTPConfigurationDatabase::ConnectionMode;

VKTPTransportConfigurator::VKTPTransportConfigurator(JXFSharedPtr<VKTPConfigurationDatabase> configuration,
                                                     JXFSharedPtr<JXFLogLogger> logger)
    : configuration_(std::move(configuration)), logger_(std::move(logger)) {}

void VKTPTransportConfigurator::setServer(const JXFConstStringPtr& server, std::uint16_t port, bool direct) {
    server_ = JXFString::make(server);
    port_ = port;
    direct_ = direct;
}

bool VKTPTransportConfigurator::useHttpTransport() const {
    if (direct_) return false;
    const ConnectionMode mode = configuration_->getConnectionMode();
    return mode == ConnectionMode::Firewall ||
           (mode == ConnectionMode::UseProxies && configuration_->getHttpProxyEnabled() &&
            !isBlank(configuration_->getHttpProxyServer()));
}

bool VKTPTransportConfigurator::useSocks() const {
    const ConnectionMode mode = configuration_->getConnectionMode();
    return !direct_ && (mode == ConnectionMode::UseProxies || mode == ConnectionMode::Firewall) &&
           configuration_->getSocksProxyEnabled() && !isBlank(configuration_->getSocksProxyServer());
}

JXFStringPtr VKTPTransportConfigurator::configuredServer() const {
    if (useHttpTransport()) return configuration_->getHttpConnectionServer();
    if (attempt_ == 0) return configuration_->getConnectionServer();
    JXFStringPtr backup;
    configuration_->getConnectionServerForRetry(backup, attempt_);
    return backup;
}

JXFStringPtr VKTPTransportConfigurator::connectionString() const {
    if (direct_) return JXFTCPConnection::createConnectionString(server_, port_);
    const auto configuredPort = static_cast<std::uint16_t>(
        useHttpTransport() ? configuration_->getHttpConnectionServerPort() : configuration_->getConnectionServerPort());
    return JXFTCPConnection::createConnectionString(isBlank(server_) ? configuredServer() : server_,
                                                    port_ != 0 ? port_ : configuredPort);
}

JXFSharedPtr<VKTPTransport> VKTPTransportConfigurator::createTransport() {
    if (useHttpTransport()) {
        const auto transport = jxfMake<VKTPHttpCsTransport>(configuration_, jxfMake<VKTPTransportConfigurator>(*this));
        transport->setConnectionString(connectionString());
        return transport;
    }
    const auto transport = jxfMake<VKTPRawTransport>();
    transport->setConnectionString(connectionString());
    transport->initialize(createNetworkConnection());
    // A peer does not answer port checks.
    transport->enablePortChecks(!direct_);
    return transport;
}

JXFSharedPtr<JXFNetworkConnection> VKTPTransportConfigurator::createNetworkConnection() const {
    if (!useSocks()) return JXFNetworkConnectionFactory::createConnection(typeid(JXFTCPConnection));

    const auto socks = jxfMake<JXFSOCKSConnection>();
    socks->setProxy(JXFTCPConnection::createConnectionString(
        configuration_->getSocksProxyServer(), static_cast<std::uint16_t>(configuration_->getSocksProxyPort())));
    // Credentials that the connection refuses make its handshake fail, which is where the caller hears of it.
    JXFError ignored;
    if (const auto user = configuration_->getSocksProxyUserName(); !isBlank(user)) {
        socks->setUsername(user, ignored);
        if (const auto password = configuration_->getSocksProxyPassword(); !isBlank(password))
            socks->setPassword(password, ignored);
    }
    return socks;
}

JXFSharedPtr<VKTPHttpClient> VKTPTransportConfigurator::createHttpClient(
    const JXFSharedPtr<JXFLogLogger>& logger) const {
    auto client = jxfMake<VKTPHttpClient>(logger);
    client->setConnection(createNetworkConnection());
    client->setUseSystemProxySettings(configuration_->useSystemProxySettings());

    // Unlike the SOCKS proxy, an enabled HTTP proxy is used in every connection mode.
    const JXFStringPtr proxy = configuration_->getHttpProxyServer();
    const auto port = static_cast<std::uint16_t>(configuration_->getHttpProxyPort());
    if (configuration_->useSystemProxySettings() || !configuration_->getHttpProxyEnabled() || isBlank(proxy) ||
        port == 0)
        return client;
    client->setProxyConnectionString(JXFTCPConnection::createConnectionString(proxy, port));
    client->setProxyUserName(configuration_->getHttpProxyUserName());
    client->setProxyPassword(configuration_->getHttpProxyPassword());
    return client;
}

JXFSharedPtr<VHTTPRequest> VKTPTransportConfigurator::createHttpRequest(const JXFSharedPtr<const VHTTPURL>& url) {
    auto request = jxfMake<VHTTPRequest>();
    request->setURL(url);
    request->setHeader("Host", *request->host());
    return request;
}
