#include "vktp/filetransfer/JXFHTTPClient.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "filetransfer/VKTPStagedFile.h"
#include "jxf/Network/JXFIPAddress.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPText.h"
#include "support/VKTPTimer.h"

namespace {

using Transport = JXFHTTPMessageTransport;

constexpr int usualResponseSize = 60000;
/// A request whose connection moves no byte for so long fails, so that those behind it get their turn.
constexpr std::chrono::seconds silenceLimit(30);

bool isIPv6Address(std::string_view text) {
    JXFIPAddress address;
    JXFError error;
    address.fromString(JXFString::make(text), error);
    return !error.failed() && address.toBinary(nullptr, 0) == JXFIPAddress::ip6Length;
}

/// A URL's port is digits only; none leaves `port` as it was, the scheme's own.
bool readPort(std::string_view digits, std::uint16_t& port) {
    if (digits.empty()) return true;
    std::uint16_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    port = number;
    return true;
}

/// `port` changes only when the URL names one.
bool splitURL(const JXFConstStringPtr& url, JXFStringPtr& host, std::uint16_t& port, JXFStringPtr& path) {
    constexpr std::string_view separator = "://";
    std::string_view rest = utf8(url);
    const std::size_t scheme = rest.find(':');
    if (scheme == 0 || scheme == rest.npos || !rest.substr(scheme).starts_with(separator)) return false;
    rest.remove_prefix(scheme + separator.size());

    const std::size_t slash = rest.find('/');
    if (slash == rest.npos) return false;
    std::string_view authority = rest.substr(0, slash);
    // Only a host and its port come before the path: "u@h" names a user, and "h?q=1/x" a query, not the host.
    if (authority.find_first_of("@?#") != authority.npos) return false;
    std::string_view name = authority.substr(0, authority.find(':'));
    // An IPv6 address stands in brackets, since its colons are not the port's.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == authority.npos || !isIPv6Address(authority.substr(1, close - 1))) return false;
        name = authority.substr(1, close - 1);
        authority.remove_prefix(close + 1);
        if (!authority.empty() && !authority.starts_with(':')) return false;
    } else {
        authority.remove_prefix(name.size());
    }
    // Only a port may follow the host: "h:80junk" names none, and "user:password@h" names the host h.
    if (!authority.empty() && !readPort(authority.substr(1), port)) return false;
    host = JXFString::make(name);
    path = JXFString::make(rest.substr(slash));
    return true;
}

/// A request's target is sent as it stands, so it must be one word of ASCII: a blank would end it early, so that
/// "/a b" asked for "/a" and an empty one for "HTTP/1.1", and a control character or a byte beyond ASCII is no part
/// of one.
bool isTarget(std::string_view target) {
    constexpr unsigned char deleteByte = 0x7f;
    return !target.empty() &&
           std::ranges::none_of(target, [](unsigned char byte) { return byte <= ' ' || byte >= deleteByte; });
}

bool announcesClose(const JXFHTTPResponse& response) {
    const JXFStringPtr wish = response.FindHeaderValue("Connection");
    return wish && wish->trim().compareNoCase("close") == 0;
}

}  // namespace

const char* const JXFHTTPClient::SilenceEvent = "JXFHTTPClient::SilenceEvent";

JXFHTTPClient::JXFHTTPClient(JXFSharedPtr<JXFDataSourceCache> cache)
    : cache_(cache ? std::move(cache) : jxfMake<JXFDataSourceCache>()),
      silence_(std::make_unique<VKTPSilenceTimer>(SilenceEvent, silenceLimit)) {}

JXFHTTPClient::~JXFHTTPClient() = default;

bool JXFHTTPClient::ParseURL(const JXFConstStringPtr& url, JXFStringPtr& host, std::uint16_t& port,
                             JXFStringPtr& path) {
    port = JXFHTTPRequest::defaultPort;
    return splitURL(url, host, port, path);
}

void JXFHTTPClient::SetProxy(const JXFConstStringPtr& host, std::uint16_t port) {
    proxy_ = isBlank(host) ? nullptr : JXFTCPConnection::createConnectionString(host, port);
}

JXFStringPtr JXFHTTPClient::addressFor(const JXFConstStringPtr& host, std::uint16_t port) const {
    return proxy_ ? proxy_ : JXFTCPConnection::createConnectionString(host, port);
}

JXFSharedPtr<JXFHTTPClientObserver> JXFHTTPClient::currentObserver() const {
    return (currentObserver_.isEmpty() ? defaultObserver_ : currentObserver_).lock();
}

bool JXFHTTPClient::Connect(const JXFConstStringPtr& host, std::uint16_t port) {
    if (transport_) return persistent_ && *address_ == *addressFor(host, port);
    InternalConnect(addressFor(host, port));
    return persistent_ = true;
}

void JXFHTTPClient::Disconnect() {
    const auto self = jxfRetain(this);
    persistent_ = false;
    dropConnection();
    endRequest(false, nullptr);
    // No event of the dropped connection reaches us, and the waiting requests need one of their own.
    DoGreatStuff();
}

void JXFHTTPClient::InternalConnect(const JXFStringPtr& address) {
    setConnection(JXFTCPConnection::createNetworkConnection());
    transport_ = jxfMake<Transport>(connection(), false);
    transport_->setListener(this);
    address_ = address;
    // The failure takes the usual way, so that no observer is called before it has learnt the request's id.
    if (!transport_->Connect(address)) connection()->postMessage(JXFNetworkConnection::ConnectionFailureEvent);
}

void JXFHTTPClient::dropConnection() {
    if (const auto transport = std::exchange(transport_, nullptr)) transport->Disconnect();
    setConnection(nullptr);
    connected_ = false;
    if (!std::exchange(persistent_, false)) return;
    if (const auto observer = currentObserver()) observer->OnDisconnected();
}

unsigned JXFHTTPClient::InternalMakeRequest(JXFHTTPRequest::RequestCommand command, JXFConstStringPtr host,
                                            const JXFConstStringPtr& urlOrPath, const Content& content, unsigned id,
                                            const Observer& observer, std::uint16_t port) {
    JXFStringPtr target = JXFString::make(urlOrPath);
    if (isBlank(host)) {
        JXFStringPtr hostInURL;
        if (!splitURL(urlOrPath, hostInURL, port, target)) return 0;
        host = hostInURL;
        if (proxy_) target = JXFString::make(urlOrPath);
    } else if (proxy_ && target->startsWith("/")) {
        target = JXFString::make("http://") + JXFTCPConnection::createConnectionString(host, port) + target;
    }
    if (!isTarget(utf8(target))) return 0;

    const auto request = jxfMake<JXFHTTPRequest>();
    request->SetCommand(command, target);
    request->SetHost(host, port);
    request->SetContent(content);
    jar_.AttachCookies(request);
    return ExecuteRequest(request, observer, id);
}

unsigned JXFHTTPClient::ExecuteRequest(const JXFSharedPtr<JXFHTTPRequest>& request, const Observer& observer,
                                       unsigned id) {
    if (id == 0) id = cache_->InsertNewSourceAndTarget(nullptr, jxfMake<JXFBufferDataSource>(usualResponseSize));
    queue_.push_back({request, observer, id});
    const auto self = jxfRetain(this);
    DoGreatStuff();
    return id;
}

/// Gets the first waiting request under way, as far as the connection allows.
void JXFHTTPClient::DoGreatStuff() {
    while (!inFlight_ && !queue_.empty()) {
        const auto request = queue_.front().request;
        JXFStringPtr host;
        std::uint16_t port = 0;
        request->GetHost(host, port);
        if (!silence_->isRunning()) silence_->start(this);
        if (!transport_) return InternalConnect(addressFor(host, port));
        if (!connected_) return;
        // A request, and its cookies, must not go to the server that another one named.
        if (*address_ != *addressFor(host, port)) {
            dropConnection();
            continue;
        }

        takeNextRequest();
        // Decided only now: a request that waited for a persistent connection may have outlived it.
        if (!persistent_) request->AddHeaderField(JXFString::make("Connection"), JXFString::make("close"));
        transport_->SetIncomingContentStorage(storageFor(cache_->GetTarget(*inFlight_)));
        transport_->SetOutgoingContent(cache_->GetSource(*inFlight_));
        if (!transport_->SendMessage(request)) connection()->postMessage(JXFNetworkConnection::ConnectionFailureEvent);
    }
}

JXFSharedPtr<JXFDataSource> JXFHTTPClient::storageFor(const JXFSharedPtr<JXFDataSource>& target) {
    const auto file = target.dynamicCast<JXFFileDataSource>();
    if (!file) return target;
    arriving_ = std::make_unique<VKTPStagedFile>(file);
    return arriving_->storage();
}

/// False when a body that arrived whole could not take its target's place.
bool JXFHTTPClient::placeBody(bool succeeded, JXFHTTPResponse* response) {
    const auto arriving = std::move(arriving_);
    // An answer without a body to keep has left the storage empty, and the target as it was.
    if (!arriving || !succeeded || !response || response->GetContent() != arriving->storage()) return succeeded;
    if (!arriving->commit()) return false;
    response->SetContent(cache_->GetTarget(*inFlight_));
    return true;
}

void JXFHTTPClient::takeNextRequest() {
    inFlight_ = queue_.front().id;
    currentObserver_ = queue_.front().observer;
    queue_.pop_front();
}

void JXFHTTPClient::processEvent(JXFSharedPtr<JXFEvent> event) {
    if (silence_->fired(*event, this)) {
        if (!inFlight_ && queue_.empty()) return;
        const auto self = jxfRetain(this);
        onConnectionLost();
        return DoGreatStuff();
    }
    if (!comesFrom(*event, transport_)) return;
    // Any sign of the connection shows that it still moves.
    if (inFlight_ || !queue_.empty()) silence_->start(this);
    const char* const code = event->eventCode();
    const auto observer = currentObserver();
    if (code == Transport::HTE_Connect) {
        connected_ = true;
        if (persistent_ && observer) observer->OnConnected();
    } else if (code == Transport::HTE_MessageReceived || code == Transport::HTE_Error) {
        onResponse(code == Transport::HTE_MessageReceived, event->eventData().dynamicCast<JXFHTTPResponse>());
    } else if (code == Transport::HTE_Disconnect) {
        onConnectionLost();
    } else if (code != Transport::HTE_MessageSent && inFlight_ && observer && transport_->GetBytesTransferred() > 0) {
        observer->OnTransferProgress(0, code == Transport::HTE_SendDataProgress ? HTTP_MES_SENDING : HTTP_MES_RECEIVING,
                                     transport_->GetBytesTransferred(), transport_->GetBytesTotal());
    }
    DoGreatStuff();
}

void JXFHTTPClient::onResponse(bool succeeded, const JXFSharedPtr<JXFHTTPResponse>& response) {
    // The next request would be lost on a connection that the server is about to close.
    if (!persistent_ || announcesClose(*response) || !connection()->isConnected()) dropConnection();
    endRequest(succeeded, response);
}

void JXFHTTPClient::onConnectionLost() {
    if (!connected_ && !queue_.empty()) takeNextRequest();
    dropConnection();
    endRequest(false, nullptr);
}

void JXFHTTPClient::endRequest(bool succeeded, JXFSharedPtr<JXFHTTPResponse> response) {
    if (!inFlight_) return;
    succeeded = placeBody(succeeded, response.get());
    const std::optional<unsigned> id = std::exchange(inFlight_, std::nullopt);
    silence_->stop();
    if (const auto observer = currentObserver())
        observer->OnResponseReceived(succeeded, response ? response : jxfMake<JXFHTTPResponse>());
    cache_->RemoveDataSource(*id);
}
