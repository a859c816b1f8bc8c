#include "VHTTPExchange.h"
#include "VHTTPText.h"
#include "jxf/Util/JXFBase64.h"

const char* const VHTTPClient::ResponseEvent = "VHTTPClient::ResponseEvent";
const char* const VHTTPClient::FailureEvent = "VHTTPClient::FailureEvent";

namespace {

using namespace std::string_view_literals;

constexpr std::string_view lineEnd = "\r\n";

bool staysOnItsLine(std::string_view text) { return text.find_first_of("\r\n\0"sv) == text.npos; }

bool isOneWord(std::string_view text) {
    return !text.empty() && staysOnItsLine(text) && text.find_first_of(" \t") == text.npos;
}

bool isWellFormed(const VHTTPRequest& request, std::string_view target, std::string_view host) {
    const auto isSound = [](const auto& header) { return isOneWord(header.first) && staysOnItsLine(header.second); };
    return isOneWord(request.method()) && isOneWord(target) && isOneWord(host) && isOneWord(request.host()->view()) &&
           std::all_of(request.headers().begin(), request.headers().end(), isSound);
}

std::string header(std::string_view name, std::string_view value) {
    return std::string(name).append(": ").append(value).append(lineEnd);
}

std::string requestLine(const std::string& method, const std::string& target) {
    return (method + ' ' + target + " HTTP/1.1").append(lineEnd);
}

std::string proxyAuthorization(const VHTTPConnectionConfig::Proxy& proxy) {
    if (proxy.user.empty()) return "";
    const std::string credentials = proxy.user + ':' + proxy.password;
    JXFError error;
    std::string encoded(JXFBase64::encode(reinterpret_cast<const unsigned char*>(credentials.data()),
                                          static_cast<unsigned>(credentials.size()), JXFBase64::Standard, error)
                            ->view());
    std::erase_if(encoded, [](char c) { return lineEnd.find(c) != lineEnd.npos; });
    return header("Proxy-Authorization", "Basic " + encoded);
}

/// "host:port", without the port when it is the scheme's own.
std::string authority(std::string_view host, std::uint16_t port, bool secure) {
    return std::string(host) + (port == vhttp::defaultPort(secure) ? "" : ':' + std::to_string(port));
}

std::string headerLines(const VHTTPRequest& request, bool secure, int bodyLength) {
    std::string lines;
    bool namesHost = false;
    for (const auto& [name, value] : request.headers()) {
        namesHost = namesHost || vhttp::equalsIgnoringCase(name, "Host");
        if (!vhttp::equalsIgnoringCase(name, "Content-Length")) lines += header(name, value);
    }
    if (!namesHost) lines = header("Host", authority(request.host()->view(), request.port(), secure)) + lines;
    if (request.body() || request.method() == "POST") lines += header("Content-Length", std::to_string(bodyLength));
    return lines;
}

}  // namespace

VHTTPClient::VHTTPClient() = default;

VHTTPClient::~VHTTPClient() { close(); }

void VHTTPClient::setConfiguration(JXFSharedPtr<const VHTTPConnectionConfig> configuration) {
    configuration_ = std::move(configuration);
}

void VHTTPClient::connect(const JXFConstStringPtr& host, std::uint16_t port, JXFError& error) {
    if (!error.failed() && (!host || host->isEmpty())) error = JXFCommonErrors::FND_netInvalidNetworkAddress;
    if (error.failed()) return;
    host_ = host->view();
    port_ = port;
}

void VHTTPClient::executeRequest(const JXFConstStringPtr& text, const JXFSharedPtr<VHTTPRequest>& request,
                                 JXFError& error) {
    if (!error.failed() && (!configuration_ || !configuration_->transport() || host_.empty() || !request))
        error = VHTTPErrors::InvalidState;
    if (error.failed()) return;
    std::string target(text && !text->isEmpty() ? text->view() : request->path()->view());
    VHTTPExchange::Plan plan{.body = request->body(), .responseIsHeadOnly = request->method() == "HEAD"};
    if (plan.body) plan.bodyLength = plan.body->length(error);
    if (!error.failed() && (plan.bodyLength < 0 || !isWellFormed(*request, target, host_)))
        error = JXFCommonErrors::FND_commonInvalidParameter;
    if (error.failed()) return;

    const bool secure = request->URL() && request->URL()->isSecure();
    const VHTTPConnectionConfig::Proxy proxy = configuration_->proxyFor(host_, secure);
    const std::string server = host_ + ':' + std::to_string(port_);
    std::string lines = headerLines(*request, secure, plan.bodyLength);
    if (!proxy.address.empty() && secure) {
        plan.tunnelHead = requestLine("CONNECT", server) + header("Host", server) + proxyAuthorization(proxy);
        plan.tunnelHead += lineEnd;
    } else if (!proxy.address.empty()) {
        target = "http://" + authority(host_, port_, false) + target;
        lines += proxyAuthorization(proxy);
    }
    plan.firstHop = proxy.address.empty() ? server : proxy.address;
    plan.tlsHost = secure ? host_ : "";
    plan.verifyCertificate = !configuration_->ignoresInvalidCertificates();
    plan.requestHead = (requestLine(request->method(), target) + lines).append(lineEnd);

    close();
    exchange_ =
        jxfMake<VHTTPExchange>(configuration_->transport(), std::move(plan),
                               [this](const char* code, JXFSharedPtr<JXFObject> data) { postEvent(code, data); });
    exchange_->start(error);
}

void VHTTPClient::close() {
    if (const auto exchange = std::exchange(exchange_, nullptr)) exchange->close();
}
