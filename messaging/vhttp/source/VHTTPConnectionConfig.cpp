#include <charconv>
#include <cstdlib>

#include "VHTTPText.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "vhttp/VHTTP.h"

namespace {

using Proxy = VHTTPConnectionConfig::Proxy;

constexpr std::string_view usualProxyPort = ":1080";

std::string_view variable(const char* name) {
    const char* const value = std::getenv(name);
    return value ? value : "";
}

/// Takes the text before the separator, and the separator, off the front.
std::string_view takeUntil(std::string_view& text, std::string_view separators) {
    const std::string_view front = text.substr(0, text.find_first_of(separators));
    text.remove_prefix(std::min(front.size() + 1, text.size()));
    return front;
}

std::string percentDecoded(std::string_view text) {
    std::string decoded(takeUntil(text, "%"));
    while (!text.empty()) {
        unsigned char byte = 0;
        const bool valid = text.size() >= 2 && std::from_chars(&text[0], &text[0] + 2, byte, 16).ptr == &text[0] + 2;
        decoded += valid ? static_cast<char>(byte) : '%';
        text.remove_prefix(valid ? 2 : 0);
        decoded += takeUntil(text, "%");
    }
    return decoded;
}

/// no_proxy lists hosts and domains, or is "*".
bool bypassesProxy(std::string_view host) {
    for (std::string_view list = variable("no_proxy"); !list.empty();) {
        std::string_view name = takeUntil(list, ", ");
        if (name.starts_with('.')) name.remove_prefix(1);
        if (name == "*") return true;
        if (name.empty() || name.size() > host.size()) continue;
        const std::size_t start = host.size() - name.size();
        if (vhttp::equalsIgnoringCase(host.substr(start), name) && (start == 0 || host[start - 1] == '.')) return true;
    }
    return false;
}

/// [http://][user[:password]@]host[:port][/]
Proxy parseProxy(std::string_view text) {
    if (const std::size_t scheme = text.find("://"); scheme != text.npos) text.remove_prefix(scheme + 3);
    Proxy proxy;
    if (const std::size_t at = text.rfind('@'); at != text.npos) {
        std::string_view credentials = text.substr(0, at);
        proxy.user = percentDecoded(takeUntil(credentials, ":"));
        proxy.password = percentDecoded(credentials);
        text.remove_prefix(at + 1);
    }
    proxy.address = takeUntil(text, "/");
    if (!proxy.address.empty() && proxy.address.find(':') == std::string::npos) proxy.address += usualProxyPort;
    return proxy;
}

}  // namespace

void VHTTPConnectionConfig::setProxyConnectionString(const JXFConstStringPtr& text, JXFError& error) {
    JXFStringPtr host;
    std::uint16_t port = 0;
    JXFTCPConnection::parseConnectionString(text, host, port, error);
    if (!error.failed()) proxy_.address = text->view();
}

Proxy VHTTPConnectionConfig::proxyFor(std::string_view host, bool secure) const {
    if (!useSystemSettings_) return proxy_;
    return bypassesProxy(host) ? Proxy() : parseProxy(variable(secure ? "https_proxy" : "http_proxy"));
}
