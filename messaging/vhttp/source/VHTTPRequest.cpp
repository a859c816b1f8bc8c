#include "VHTTPText.h"
#include "vhttp/VHTTP.h"

JXFSharedPtr<VHTTPURL> VHTTPURL::make(const char* scheme, const JXFConstStringPtr& host, std::uint16_t port,
                                      const JXFConstStringPtr& path) {
    auto url = jxfMake<VHTTPURL>();
    url->setScheme(JXFString::make(scheme));
    url->setHost(host);
    url->setPort(port);
    url->setPath(path);
    return url;
}

JXFStringPtr VHTTPURL::requestText() const {
    const auto text = JXFString::make(path());
    return text->startsWith("/") ? text : JXFString::make("/") + text;
}

bool VHTTPURL::isSecure() const { return scheme() && scheme()->compareNoCase("https") == 0; }

JXFStringPtr VHTTPRequest::path() const {
    if (path_) return JXFString::make(path_);
    return url_ ? url_->requestText() : JXFString::make("/");
}

JXFConstStringPtr VHTTPRequest::host() const {
    if (host_ || !url_) return JXFString::make(host_);
    return JXFString::make(url_->host());
}

std::uint16_t VHTTPRequest::port() const {
    if (url_ && url_->port() != JXFURL::noPortInString) return static_cast<std::uint16_t>(url_->port());
    return vhttp::defaultPort(url_ && url_->isSecure());
}

void VHTTPRequest::setHeader(std::string_view name, const JXFString& value) {
    std::erase_if(headers_, [&](const auto& header) { return vhttp::equalsIgnoringCase(header.first, name); });
    headers_.emplace_back(name, value.view());
}
