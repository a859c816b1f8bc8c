#pragma once

#include <utility>
#include <vector>

#include "jxf/Log/JXFLogLevel.h"
#include "vktp/VKTPLoginRecords.h"
#include "vktp/VKTPReliableMessagingRecords.h"

/// Every setting of the library; docs/messaging.md lists the defaults.
///
/// Each component reads a setting when it needs it, on the service's thread. There is no lock, and no value is checked.
/// Texts are copied on the way in and out, and never come out as an empty pointer.
class VKTP_API VKTPConfigurationDatabase : public virtual JXFObject {
public:
    /// Ports above 32767 are held as the negative number with the same bits.
    using Port = std::int16_t;
    using PortList = std::vector<Port>;
    using ServerList = std::vector<JXFStringPtr>;
    /// A server farm's host name and port.
    using Colo = std::pair<JXFStringPtr, Port>;
    using ColoList = std::vector<Colo>;

    enum class ConnectionMode {
        /// Raw TCP, straight to the server.
        Direct = 0,
        /// HTTP when an HTTP proxy is set up, otherwise raw TCP; either through the SOCKS proxy, if there is one.
        UseProxies = 2,
        /// Always HTTP.
        Firewall = 3,
    };

    static constexpr std::uint16_t DEFAULT_HTTP_PORT = 80;
    static constexpr Port defaultP2PPort = 5101;

    virtual ConnectionMode getConnectionMode() const = 0;
    virtual void setConnectionMode(ConnectionMode mode) = 0;

    // The login server over raw TCP
    virtual JXFStringPtr getConnectionServer() const = 0;
    virtual void setConnectionServer(JXFConstStringPtr text) = 0;
    virtual Port getConnectionServerPort() const = 0;
    virtual void setConnectionServerPort(Port port) = 0;
    /// Further ports, tried in order after that one.
    virtual void getCSPortList(PortList& list) const = 0;
    virtual void setCSPortList(const PortList& list) = 0;
    /// How many seconds each port gets.
    virtual unsigned getPollPortTimeout() const = 0;
    virtual void getBackupConnectionServerList(ServerList& list) const = 0;
    virtual void setBackupConnectionServerList(const ServerList& list) = 0;
    /// How often a failed connect is tried again. While it is set to 0, or to more than an int holds, once for each
    /// backup server.
    virtual int getRetryCount() const = 0;
    virtual void setRetryCount(unsigned count) = 0;
    /// The backup server for retry 1, 2 and so on; the connection server when there are no backups.
    virtual void getConnectionServerForRetry(JXFStringPtr& server, int attempt) const = 0;

    // The login server over HTTP
    virtual JXFStringPtr getHttpConnectionServer() const = 0;
    virtual void setHttpConnectionServer(JXFConstStringPtr text) = 0;
    virtual Port getHttpConnectionServerPort() const = 0;
    virtual void setHttpConnectionServerPort(Port port) = 0;

    // Server farms ("colos"), which are asked for a login server with room; the time-out is in milliseconds
    virtual int getColoResponseTimeout() const = 0;
    virtual void setColoResponseTimeout(int milliseconds) = 0;
    virtual void getColoList(ColoList& list) const = 0;
    virtual void addColo(JXFConstStringPtr host, Port port) = 0;
    virtual void getBackupColoList(ColoList& list) const = 0;
    virtual void addBackupColo(JXFConstStringPtr host, Port port) = 0;
    virtual void getHttpColoList(ColoList& list) const = 0;
    virtual void addHttpColo(JXFConstStringPtr host, Port port) = 0;
    virtual void getBackupHttpColoList(ColoList& list) const = 0;
    virtual void addBackupHttpColo(JXFConstStringPtr host, Port port) = 0;

    // Proxies
    virtual bool useSystemProxySettings() const = 0;
    virtual void setUseSystemProxySettings(bool enabled) = 0;
    virtual bool getHttpProxyEnabled() const = 0;
    virtual void setHttpProxyEnabled(bool enabled) = 0;
    virtual JXFStringPtr getHttpProxyServer() const = 0;
    virtual void setHttpProxyServer(JXFConstStringPtr text) = 0;
    virtual Port getHttpProxyPort() const = 0;
    virtual void setHttpProxyPort(Port port) = 0;
    virtual JXFStringPtr getHttpProxyUserName() const = 0;
    virtual void setHttpProxyUserName(JXFConstStringPtr text) = 0;
    virtual JXFStringPtr getHttpProxyPassword() const = 0;
    virtual void setHttpProxyPassword(JXFConstStringPtr text) = 0;
    virtual bool getSocksProxyEnabled() const = 0;
    virtual void setSocksProxyEnabled(bool enabled) = 0;
    virtual JXFStringPtr getSocksProxyServer() const = 0;
    virtual void setSocksProxyServer(JXFConstStringPtr text) = 0;
    virtual Port getSocksProxyPort() const = 0;
    virtual void setSocksProxyPort(Port port) = 0;
    virtual JXFStringPtr getSocksProxyUserName() const = 0;
    virtual void setSocksProxyUserName(JXFConstStringPtr text) = 0;
    virtual JXFStringPtr getSocksProxyPassword() const = 0;
    virtual void setSocksProxyPassword(JXFConstStringPtr text) = 0;

    // Direct connections and file transfer
    virtual Port getP2PConnectionPort() const { return defaultP2PPort; }
    virtual Port getP2PListeningPort() const { return getP2PConnectionPort(); }
    virtual PortList getFileSharingPorts() const = 0;
    virtual void setFileSharingPorts(const PortList& list) = 0;
    virtual JXFStringPtr getFileSharingRelayServer() const = 0;
    virtual void setFileSharingRelayServer(JXFConstStringPtr text) = 0;

    // Records. The getters hand out the stored record itself, or an empty pointer.
    virtual JXFSharedPtr<VKTPUserLogin2Info> getLoginInfo() const = 0;
    virtual void setLoginInfo(JXFSharedPtr<VKTPUserLogin2Info> info) = 0;
    virtual JXFSharedPtr<VKTPReliableMessagingSettings> getReliableMessagingSettings() const = 0;
    /// Copies the values; an empty pointer changes nothing.
    virtual void setReliableMessagingSettings(JXFSharedPtr<VKTPReliableMessagingSettings> settings) = 0;
    virtual JXFStringPtr getReliableMessagingLoggerName() const = 0;
    virtual void setReliableMessagingLoggerName(JXFConstStringPtr text) = 0;

    // Kept for the application; the library does not read these
    virtual JXFStringPtr getHttpConnectionServerPath() const = 0;
    virtual void setHttpConnectionServerPath(JXFConstStringPtr text) = 0;
    virtual JXFStringPtr getWebcamServer() const = 0;
    virtual void setWebcamServer(JXFConstStringPtr text) = 0;
    virtual JXFStringPtr getFriendIconServer() const = 0;
    virtual void setFriendIconServer(JXFConstStringPtr text) = 0;
    virtual JXFStringPtr getFriendIconServerPath() const = 0;
    virtual void setFriendIconServerPath(JXFConstStringPtr text) = 0;
    virtual Port getFriendIconPort() const = 0;
    virtual void setFriendIconPort(Port port) = 0;
    virtual JXFLogLevel getLogLevel() const = 0;
    virtual void setLogLevel(JXFLogLevel level) = 0;
};
