#include "vktp/VKTPConfigurationDatabaseXML.h"

#include <algorithm>
#include <functional>

#include "support/VKTPText.h"

namespace {

using Database = VKTPConfigurationDatabase;
using Store = VKTPConfigurationDatabaseUniversal;
using Mode = Database::ConnectionMode;
using Element = JXFSharedPtr<JXFXMLNode>;

enum Written { whenSet, always, never };

/// Every setting in the order of the document. `form` is the reader or the writer.
template <class Form>
void describeSettings(Form& form) {
    form.number("colo-response-timeout", &Database::getColoResponseTimeout, &Store::setColoResponseTimeout, always);
    form.colos("colo", &Database::getColoList, &Store::setColoList);
    form.colos("backup-colo", &Database::getBackupColoList, &Store::setBackupColoList);
    form.colos("http-colo", &Database::getHttpColoList, &Store::setHttpColoList);
    form.colos("backup-http-colo", &Database::getBackupHttpColoList, &Store::setBackupHttpColoList);
    form.text("default-connection-server", &Database::getConnectionServer, &Store::setConnectionServer, always);
    form.backupServers("connection-server");
    form.number("default-connection-port", &Database::getConnectionServerPort, &Store::setConnectionServerPort);
    form.ports("connection-port", &Store::setCSPortList, [](const Database& database) {
        Database::PortList ports;
        database.getCSPortList(ports);
        return ports;
    });
    form.number("p2p-connection-port", &Database::getP2PConnectionPort, &Store::setP2PConnectionPort);
    form.number("p2p-listening-port", &Database::getP2PListeningPort, &Store::setP2PListeningPort);
    form.text("http-connection-server", &Database::getHttpConnectionServer, &Store::setHttpConnectionServer);
    form.number("http-connection-server-port", &Database::getHttpConnectionServerPort,
                &Store::setHttpConnectionServerPort);
    form.text("http-connection-server-path", &Database::getHttpConnectionServerPath,
              &Store::setHttpConnectionServerPath);
    form.flag("use-system-proxy-settings", &Database::useSystemProxySettings, &Store::setUseSystemProxySettings);
    form.text("http-proxy-server", &Database::getHttpProxyServer, &Store::setHttpProxyServer);
    form.number("http-proxy-port", &Database::getHttpProxyPort, &Store::setHttpProxyPort);
    form.text("http-proxy-user-name", &Database::getHttpProxyUserName, &Store::setHttpProxyUserName);
    form.text("http-proxy-password", &Database::getHttpProxyPassword, &Store::setHttpProxyPassword, never);
    form.flag("http-proxy-enabled", &Database::getHttpProxyEnabled, &Store::setHttpProxyEnabled);
    form.text("socks-proxy-server", &Database::getSocksProxyServer, &Store::setSocksProxyServer);
    form.number("socks-proxy-port", &Database::getSocksProxyPort, &Store::setSocksProxyPort);
    form.text("socks-proxy-user-name", &Database::getSocksProxyUserName, &Store::setSocksProxyUserName);
    form.text("socks-proxy-password", &Database::getSocksProxyPassword, &Store::setSocksProxyPassword, never);
    form.flag("socks-proxy-enabled", &Database::getSocksProxyEnabled, &Store::setSocksProxyEnabled);
    form.retryCount("retry-count");
    form.text("webcam-server", &Database::getWebcamServer, &Store::setWebcamServer);
    form.ports("file-sharing-port", &Store::setFileSharingPorts, std::mem_fn(&Database::getFileSharingPorts));
    form.connectionMode("connection-mode");
    form.text("file-sharing-relay-server", &Database::getFileSharingRelayServer, &Store::setFileSharingRelayServer);
    form.text("friend-icon-server", &Database::getFriendIconServer, &Store::setFriendIconServer);
    form.text("friend-icon-server-path", &Database::getFriendIconServerPath, &Store::setFriendIconServerPath);
    form.number("friend-icon-port", &Database::getFriendIconPort, &Store::setFriendIconPort);
    form.loginInfo("login-info");
    form.versionInfo("version-info");
}

constexpr std::pair<const char*, Mode> modeNames[] = {{"firewall", Mode::Firewall}, {"useproxies", Mode::UseProxies}};

constexpr struct {
    const char* name;
    JXFStringPtr (VKTPUserLogin2Info::*get)() const;
    void (VKTPUserLogin2Info::*set)(const JXFConstStringPtr&);
} loginTexts[] = {
    {"country-code", &VKTPUserLogin2Info::countryCode, &VKTPUserLogin2Info::setCountryCode},
    {"cobrand-code", &VKTPUserLogin2Info::cobrandCode, &VKTPUserLogin2Info::setCobrandCode},
    {"cpu-info", &VKTPUserLogin2Info::cpuInfo, &VKTPUserLogin2Info::setCPUInfo},
};

constexpr struct {
    const char* name;
    std::uint16_t (VKTPVersionInfo::*get)() const;
    void (VKTPVersionInfo::*set)(std::uint16_t);
} versionNumbers[] = {
    {"version-number", &VKTPVersionInfo::versionNumber, &VKTPVersionInfo::setVersionNumber},
    {"major-rev", &VKTPVersionInfo::majorRev, &VKTPVersionInfo::setMajorRev},
    {"minor-rev", &VKTPVersionInfo::minorRev, &VKTPVersionInfo::setMinorRev},
    {"non-release-rev", &VKTPVersionInfo::nonReleaseRev, &VKTPVersionInfo::setNonReleaseRev},
};

using Reliable = VKTPReliableMessagingSettings;

constexpr std::pair<const char*, void (Reliable::*)(bool)> reliableFlags[] = {
    {"enable", &Reliable::enable},
    {"show-ui-retries", &Reliable::showUIRetries},
    {"show-ui-give-up", &Reliable::showUIGiveUp},
    {"show-ui-out-of-range", &Reliable::showUIOutOfRange},
    {"enable-adding-resend-field", &Reliable::enableAddResendField},
    {"enable-minimize-too-many-retries-warning", &Reliable::enableMinimizeTooManyRetriesWarning},
    {"enable-case-insensitive-matching", &Reliable::enableCaseInsensitiveMatching},
};

constexpr std::pair<const char*, void (Reliable::*)(unsigned)> reliableCounts[] = {
    {"resend-timeout", &Reliable::sendTimeOut},
    {"giveup-timeout", &Reliable::giveUpTimeOut},
    {"logout-timeout", &Reliable::logOutTimeOut},
    {"max-retries", &Reliable::numberRetries},
    {"min-receive-queue-size", &Reliable::minSizeReceiveQueue},
    {"max-receive-queue-size", &Reliable::maxSizeReceiveQueue},
    {"number-of-ui-retries-failure", &Reliable::numberOfUIRetriesFailure},
    {"number-of-ui-retries-success", &Reliable::numberOfUIRetriesSuccess},
};

Element childOf(const JXFXMLNode& parent, const char* name) { return parent.firstChild(JXFString::make(name)); }

/// The text of the first such child; an empty pointer when there is no child or no text.
JXFStringPtr valueOf(const JXFXMLNode& parent, const char* name) {
    const Element child = childOf(parent, name);
    return child && !child->text()->isEmpty() ? child->text() : nullptr;
}

/// A missing, empty or zero value leaves its setting as it is, and so does a list without entries.
struct Reader {
    void text(const char* name, auto, auto set, Written = whenSet) {
        if (const auto value = valueOf(root, name)) (store.*set)(value);
    }

    template <class Number>
    void number(const char* name, auto, void (Store::*set)(Number), Written = whenSet) {
        if (const int value = StrToIntegerValue(valueOf(root, name))) (store.*set)(static_cast<Number>(value));
    }

    void flag(const char* name, auto, auto set) {
        if (const auto value = valueOf(root, name)) (store.*set)(value->compareNoCase("true") == 0);
    }

    void colos(const char* name, auto, auto set) {
        Database::ColoList list;
        for (const Element& entry : entries(name)) {
            const auto port = entry->attribute(JXFString::make("port"));
            list.emplace_back(entry->text(), port ? StrToIntegerValue(port) : Database::DEFAULT_HTTP_PORT);
        }
        if (!list.empty()) (store.*set)(list);
    }

    void backupServers(const char* name) {
        Database::ServerList list;
        for (const Element& entry : entries(name)) list.push_back(entry->text());
        if (!list.empty()) store.setBackupConnectionServerList(list);
    }

    void ports(const char* name, auto set, auto) {
        Database::PortList list;
        for (const Element& entry : entries(name))
            if (const int port = StrToIntegerValue(entry->text())) list.push_back(static_cast<Database::Port>(port));
        if (!list.empty()) (store.*set)(list);
    }

    void retryCount(const char* name) {
        // A negative count would be tried some four billion times: like 0, it stands for the backup servers.
        if (childOf(root, name))
            store.setRetryCount(static_cast<unsigned>(std::max(StrToIntegerValue(valueOf(root, name)), 0)));
    }

    void connectionMode(const char* name) {
        const auto value = valueOf(root, name);
        if (!value) return;
        store.setConnectionMode(Mode::Direct);
        for (const auto& [word, mode] : modeNames)
            if (value->toLowercase() == word) store.setConnectionMode(mode);
    }

    void loginInfo(const char* name) {
        const Element group = childOf(root, name);
        if (!group) return;
        const auto login = storedLogin();
        for (const auto& field : loginTexts)
            if (const auto value = valueOf(*group, field.name)) ((*login).*field.set)(value);
    }

    void versionInfo(const char* name) {
        const Element group = childOf(root, name);
        if (!group) return;
        const auto version = jxfMake<VKTPVersionInfo>();
        if (const auto prefix = valueOf(*group, "prefix")) version->setPrefix(prefix);
        for (const auto& field : versionNumbers)
            ((*version).*field.set)(static_cast<std::uint16_t>(StrToIntegerValue(valueOf(*group, field.name))));
        version->setBuildNumber(static_cast<std::uint32_t>(StrToIntegerValue(valueOf(*group, "build-number"))));
        storedLogin()->setVersionInfo(version);
    }

    void reliableMessaging() {
        if (const Element name = childOf(root, "reliablemessaging-logger-name"))
            store.setReliableMessagingLoggerName(name->text());
        const Element group = childOf(root, "reliablemessaging-settings");
        if (!group) return;

        const auto settings = jxfMake<Reliable>();
        // The document has no element for this one, so it must not fall back to its default.
        if (const auto stored = store.getReliableMessagingSettings())
            settings->uiRetriesTimeOut(stored->uiRetriesTimeOut());
        for (const auto& [name, set] : reliableFlags)
            if (const auto value = valueOf(*group, name)) ((*settings).*set)(StrToIntegerValue(value) != 0);
        for (const auto& [name, set] : reliableCounts)
            if (const int value = StrToIntegerValue(valueOf(*group, name)); value >= 1)
                ((*settings).*set)(static_cast<unsigned>(value));
        store.setReliableMessagingSettings(settings);
    }

    std::vector<Element> entries(const char* name) const {
        auto found = root.children(JXFString::make(name));
        std::erase_if(found, [](const Element& entry) { return entry->text()->isEmpty(); });
        return found;
    }

    JXFSharedPtr<VKTPUserLogin2Info> storedLogin() {
        if (!store.getLoginInfo()) store.setLoginInfo(jxfMake<VKTPUserLogin2Info>());
        return store.getLoginInfo();
    }

    const JXFXMLNode& root;
    Store& store;
};

Element add(JXFXMLNode& parent, const char* name, const auto&... value) {
    auto element = jxfMake<JXFXMLNode>(name, value...);
    parent.addChild(element);
    return element;
}

struct Writer {
    void text(const char* name, auto get, auto, Written when = whenSet) {
        if (when == never) return;
        if (const JXFStringPtr value = (database.*get)(); when == always || !isBlank(value)) add(root, name, value);
    }

    void number(const char* name, auto get, auto, Written when = whenSet) {
        if (const int value = (database.*get)(); when == always || value != 0) add(root, name, value);
    }

    void flag(const char* name, auto get, auto) {
        add(root, name, JXFString::make((database.*get)() ? "true" : "false"));
    }

    void colos(const char* name, auto get, auto) {
        Database::ColoList list;
        (database.*get)(list);
        for (const auto& [host, port] : list) {
            const Element entry = add(root, name, host);
            if (port != 0) entry->setAttribute(JXFString::make("port"), JXFString::make(port));
        }
    }

    void backupServers(const char* name) {
        Database::ServerList list;
        database.getBackupConnectionServerList(list);
        for (const JXFStringPtr& server : list)
            if (server) add(root, name, server);
    }

    void ports(const char* name, auto, auto get) {
        for (const int port : get(database))
            if (port != 0) add(root, name, port);
    }

    void retryCount(const char* name) { add(root, name, database.getRetryCount()); }

    void connectionMode(const char* name) {
        const char* value = "raw";
        for (const auto& [word, mode] : modeNames)
            if (mode == database.getConnectionMode()) value = word;
        add(root, name, JXFString::make(value));
    }

    void loginInfo(const char* name) {
        const auto login = database.getLoginInfo();
        if (!login) return;
        const Element group = add(root, name);
        for (const auto& field : loginTexts)
            if (const auto value = ((*login).*field.get)(); !isBlank(value)) add(*group, field.name, value);
    }

    void versionInfo(const char* name) {
        const auto login = database.getLoginInfo();
        if (!login || !login->versionInfo()) return;
        const VKTPVersionInfo& version = *login->versionInfo();
        const Element group = add(root, name);
        add(*group, "prefix", version.prefix());
        for (const auto& field : versionNumbers) add(*group, field.name, int{(version.*field.get)()});
        add(*group, "build-number", static_cast<int>(version.buildNumber()));
    }

    JXFXMLNode& root;
    const Database& database;
};

}  // namespace

bool VKTPConfigurationDatabaseXML::loadXML(const JXFConstStringPtr& text) {
    const auto document = jxfMake<JXFXMLDocument>();
    return document->parse(text) && loadXMLFromNode(document);
}

bool VKTPConfigurationDatabaseXML::loadXMLFromNode(const JXFSharedPtr<const JXFXMLNode>& root) {
    if (!root) return false;
    Reader reader{*root, *this};
    describeSettings(reader);
    reader.reliableMessaging();
    return true;
}

JXFStringPtr VKTPConfigurationDatabaseXML::outputXML(const JXFSharedPtr<const Database>& database, JXFError& error) {
    auto text = jxfMake<JXFString>();
    if (error.failed()) return text;
    JXFXMLNode root("vktp-configuration");
    Writer writer{root, *database};
    describeSettings(writer);
    root.write(text, true, 0);
    return text;
}
