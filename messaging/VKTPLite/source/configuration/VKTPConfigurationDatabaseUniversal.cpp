#include "vktp/VKTPConfigurationDatabaseUniversal.h"

#include <limits>

namespace {

constexpr unsigned pollPortSeconds = 10;

/// VKTP_SERVICE_DOMAIN comes from the build.
JXFStringPtr builtInHost(const char* name) { return JXFString::make(std::string(name) + "." VKTP_SERVICE_DOMAIN); }

}  // namespace

void VKTPConfigurationDatabaseUniversal::setHardCodedDefaults() {
    connectionMode_ = ConnectionMode::Direct;
    connectionServer_ = builtInHost("login");
    connectionServerPort_ = 5050;
    csPorts_ = {23};
    backupConnectionServers_ = {builtInHost("login-backup1"), builtInHost("login-backup2")};
    retryCount_ = 0;

    httpConnectionServer_ = builtInHost("http-login");
    httpConnectionServerPort_ = DEFAULT_HTTP_PORT;
    httpConnectionServerPath_ = JXFString::make("/");
    coloResponseTimeout_ = 3000;

    useSystemProxySettings_ = false;
    httpProxyServer_.reset();
    httpProxyPort_ = DEFAULT_HTTP_PORT;
    socksProxyServer_.reset();
    socksProxyPort_ = 1080;
    socksProxyUserName_.reset();
    socksProxyPassword_.reset();

    p2pConnectionPort_ = p2pListeningPort_ = defaultP2PPort;
    fileSharingPorts_ = {DEFAULT_HTTP_PORT, 8080, 9090};
    fileSharingRelayServer_ = builtInHost("relay");

    webcamServer_ = builtInHost("webcam");
    friendIconServer_ = builtInHost("icons");
    friendIconServerPath_ = JXFString::make("/icons");
    friendIconPort_ = DEFAULT_HTTP_PORT;
    logLevel_ = JXFLogLevel::Error;
}

unsigned VKTPConfigurationDatabaseUniversal::getPollPortTimeout() const { return pollPortSeconds; }

int VKTPConfigurationDatabaseUniversal::getRetryCount() const {
    // One that reads back as negative would have no end.
    const bool counted = retryCount_ != 0 && retryCount_ <= std::numeric_limits<int>::max();
    return static_cast<int>(counted ? retryCount_ : backupConnectionServers_.size());
}

void VKTPConfigurationDatabaseUniversal::getConnectionServerForRetry(JXFStringPtr& server, int attempt) const {
    // A subclass may report no retries although there are backups.
    const int retries = getRetryCount();
    const std::int64_t retry = backupConnectionServers_.empty() || retries == 0 ? -1 : (attempt - 1LL) % retries;
    server = JXFString::make(
        retry < 0 ? connectionServer_
                  : backupConnectionServers_[static_cast<std::size_t>(retry) % backupConnectionServers_.size()]);
}

void VKTPConfigurationDatabaseUniversal::setReliableMessagingSettings(
    JXFSharedPtr<VKTPReliableMessagingSettings> settings) {
    if (!settings) return;
    if (!reliableMessagingSettings_) reliableMessagingSettings_ = jxfMake<VKTPReliableMessagingSettings>();
    *reliableMessagingSettings_ = *settings;
}
