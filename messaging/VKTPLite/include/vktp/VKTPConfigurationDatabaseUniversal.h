#pragma once

#include "vktp/VKTPConfigurationDatabase.h"

/// The settings in memory. A new store is empty, with 0 in every number, until `setHardCodedDefaults`.
class VKTP_API VKTPConfigurationDatabaseUniversal : public VKTPConfigurationDatabase {
public:
    /// Leaves alone the farm lists, the proxies' switches, the HTTP proxy's credentials and the records.
    void setHardCodedDefaults();

    ConnectionMode getConnectionMode() const override { return connectionMode_; }
    void setConnectionMode(ConnectionMode mode) override { connectionMode_ = mode; }

    JXFStringPtr getConnectionServer() const override { return JXFString::make(connectionServer_); }
    void setConnectionServer(JXFConstStringPtr text) override { connectionServer_ = JXFString::make(text); }
    Port getConnectionServerPort() const override { return connectionServerPort_; }
    void setConnectionServerPort(Port port) override { connectionServerPort_ = port; }
    void getCSPortList(PortList& list) const override { list = csPorts_; }
    void setCSPortList(const PortList& list) override { csPorts_ = list; }
    unsigned getPollPortTimeout() const override;
    void getBackupConnectionServerList(ServerList& list) const override { list = backupConnectionServers_; }
    void setBackupConnectionServerList(const ServerList& list) override { backupConnectionServers_ = list; }
    int getRetryCount() const override;
    void setRetryCount(unsigned count) override { retryCount_ = count; }
    void getConnectionServerForRetry(JXFStringPtr& server, int attempt) const override;

    JXFStringPtr getHttpConnectionServer() const override { return JXFString::make(httpConnectionServer_); }
    void setHttpConnectionServer(JXFConstStringPtr text) override { httpConnectionServer_ = JXFString::make(text); }
    Port getHttpConnectionServerPort() const override { return httpConnectionServerPort_; }
    void setHttpConnectionServerPort(Port port) override { httpConnectionServerPort_ = port; }

    int getColoResponseTimeout() const override { return coloResponseTimeout_; }
    void setColoResponseTimeout(int milliseconds) override { coloResponseTimeout_ = milliseconds; }
    void getColoList(ColoList& list) const override { list = colos_; }
    void addColo(JXFConstStringPtr host, Port port) override { colos_.emplace_back(JXFString::make(host), port); }
    void setColoList(const ColoList& list) { colos_ = list; }
    void getBackupColoList(ColoList& list) const override { list = backupColos_; }
    void addBackupColo(JXFConstStringPtr host, Port port) override {
        backupColos_.emplace_back(JXFString::make(host), port);
    }
    void setBackupColoList(const ColoList& list) { backupColos_ = list; }
    void getHttpColoList(ColoList& list) const override { list = httpColos_; }
    void addHttpColo(JXFConstStringPtr host, Port port) override {
        httpColos_.emplace_back(JXFString::make(host), port);
    }
    void setHttpColoList(const ColoList& list) { httpColos_ = list; }
    void getBackupHttpColoList(ColoList& list) const override { list = backupHttpColos_; }
    void addBackupHttpColo(JXFConstStringPtr host, Port port) override {
        backupHttpColos_.emplace_back(JXFString::make(host), port);
    }
    void setBackupHttpColoList(const ColoList& list) { backupHttpColos_ = list; }

    bool useSystemProxySettings() const override { return useSystemProxySettings_; }
    void setUseSystemProxySettings(bool enabled) override { useSystemProxySettings_ = enabled; }
    bool getHttpProxyEnabled() const override { return httpProxyEnabled_; }
    void setHttpProxyEnabled(bool enabled) override { httpProxyEnabled_ = enabled; }
    JXFStringPtr getHttpProxyServer() const override { return JXFString::make(httpProxyServer_); }
    void setHttpProxyServer(JXFConstStringPtr text) override { httpProxyServer_ = JXFString::make(text); }
    Port getHttpProxyPort() const override { return httpProxyPort_; }
    void setHttpProxyPort(Port port) override { httpProxyPort_ = port; }
    JXFStringPtr getHttpProxyUserName() const override { return JXFString::make(httpProxyUserName_); }
    void setHttpProxyUserName(JXFConstStringPtr text) override { httpProxyUserName_ = JXFString::make(text); }
    JXFStringPtr getHttpProxyPassword() const override { return JXFString::make(httpProxyPassword_); }
    void setHttpProxyPassword(JXFConstStringPtr text) override { httpProxyPassword_ = JXFString::make(text); }
    bool getSocksProxyEnabled() const override { return socksProxyEnabled_; }
    void setSocksProxyEnabled(bool enabled) override { socksProxyEnabled_ = enabled; }
    JXFStringPtr getSocksProxyServer() const override { return JXFString::make(socksProxyServer_); }
    void setSocksProxyServer(JXFConstStringPtr text) override { socksProxyServer_ = JXFString::make(text); }
    Port getSocksProxyPort() const override { return socksProxyPort_; }
    void setSocksProxyPort(Port port) override { socksProxyPort_ = port; }
    JXFStringPtr getSocksProxyUserName() const override { return JXFString::make(socksProxyUserName_); }
    void setSocksProxyUserName(JXFConstStringPtr text) override { socksProxyUserName_ = JXFString::make(text); }
    JXFStringPtr getSocksProxyPassword() const override { return JXFString::make(socksProxyPassword_); }
    void setSocksProxyPassword(JXFConstStringPtr text) override { socksProxyPassword_ = JXFString::make(text); }

    Port getP2PConnectionPort() const override { return p2pConnectionPort_; }
    virtual void setP2PConnectionPort(Port port) { p2pConnectionPort_ = port; }
    Port getP2PListeningPort() const override { return p2pListeningPort_; }
    virtual void setP2PListeningPort(Port port) { p2pListeningPort_ = port; }
    PortList getFileSharingPorts() const override { return fileSharingPorts_; }
    void setFileSharingPorts(const PortList& list) override { fileSharingPorts_ = list; }
    JXFStringPtr getFileSharingRelayServer() const override { return JXFString::make(fileSharingRelayServer_); }
    void setFileSharingRelayServer(JXFConstStringPtr text) override { fileSharingRelayServer_ = JXFString::make(text); }

    JXFSharedPtr<VKTPUserLogin2Info> getLoginInfo() const override { return loginInfo_; }
    void setLoginInfo(JXFSharedPtr<VKTPUserLogin2Info> info) override { loginInfo_ = info; }
    JXFSharedPtr<VKTPReliableMessagingSettings> getReliableMessagingSettings() const override {
        return reliableMessagingSettings_;
    }
    void setReliableMessagingSettings(JXFSharedPtr<VKTPReliableMessagingSettings> settings) override;
    JXFStringPtr getReliableMessagingLoggerName() const override {
        return JXFString::make(reliableMessagingLoggerName_);
    }
    void setReliableMessagingLoggerName(JXFConstStringPtr text) override {
        reliableMessagingLoggerName_ = JXFString::make(text);
    }

    JXFStringPtr getHttpConnectionServerPath() const override { return JXFString::make(httpConnectionServerPath_); }
    void setHttpConnectionServerPath(JXFConstStringPtr text) override {
        httpConnectionServerPath_ = JXFString::make(text);
    }
    JXFStringPtr getWebcamServer() const override { return JXFString::make(webcamServer_); }
    void setWebcamServer(JXFConstStringPtr text) override { webcamServer_ = JXFString::make(text); }
    JXFStringPtr getFriendIconServer() const override { return JXFString::make(friendIconServer_); }
    void setFriendIconServer(JXFConstStringPtr text) override { friendIconServer_ = JXFString::make(text); }
    JXFStringPtr getFriendIconServerPath() const override { return JXFString::make(friendIconServerPath_); }
    void setFriendIconServerPath(JXFConstStringPtr text) override { friendIconServerPath_ = JXFString::make(text); }
    Port getFriendIconPort() const override { return friendIconPort_; }
    void setFriendIconPort(Port port) override { friendIconPort_ = port; }
    JXFLogLevel getLogLevel() const override { return logLevel_; }
    void setLogLevel(JXFLogLevel level) override { logLevel_ = level; }

private:
    ConnectionMode connectionMode_ = ConnectionMode::Direct;
    JXFStringPtr connectionServer_;
    Port connectionServerPort_ = 0;
    PortList csPorts_;
    ServerList backupConnectionServers_;
    unsigned retryCount_ = 0;
    JXFStringPtr httpConnectionServer_;
    Port httpConnectionServerPort_ = 0;
    int coloResponseTimeout_ = 0;
    ColoList colos_;
    ColoList backupColos_;
    ColoList httpColos_;
    ColoList backupHttpColos_;
    bool useSystemProxySettings_ = false;
    bool httpProxyEnabled_ = false;
    JXFStringPtr httpProxyServer_;
    Port httpProxyPort_ = 0;
    JXFStringPtr httpProxyUserName_;
    JXFStringPtr httpProxyPassword_;
    bool socksProxyEnabled_ = false;
    JXFStringPtr socksProxyServer_;
    Port socksProxyPort_ = 0;
    JXFStringPtr socksProxyUserName_;
    JXFStringPtr socksProxyPassword_;
    Port p2pConnectionPort_ = 0;
    Port p2pListeningPort_ = 0;
    PortList fileSharingPorts_;
    JXFStringPtr fileSharingRelayServer_;
    JXFSharedPtr<VKTPUserLogin2Info> loginInfo_;
    JXFSharedPtr<VKTPReliableMessagingSettings> reliableMessagingSettings_;
    JXFStringPtr reliableMessagingLoggerName_;
    JXFStringPtr httpConnectionServerPath_;
    JXFStringPtr webcamServer_;
    JXFStringPtr friendIconServer_;
    JXFStringPtr friendIconServerPath_;
    Port friendIconPort_ = 0;
    JXFLogLevel logLevel_ = JXFLogLevel::All;
};
