#include "support/VKTPText.h"
#include "vktp/filetransfer/JXFHTTPMessage.h"

bool JXFHTTPCookie::Parse(const JXFConstStringPtr& text) {
    Reset();
    for (std::string_view rest = utf8(text);;) {
        const std::size_t end = rest.find(';');
        if (!ParseAttribute(JXFString::make(rest.substr(0, end)))) return false;
        const std::size_t next = end == rest.npos ? end : rest.find_first_not_of(" \t\r\n\v\f", end + 1);
        if (next == rest.npos) return true;
        rest.remove_prefix(next);
    }
}

bool JXFHTTPCookie::ParseAttribute(const JXFConstStringPtr& token) {
    const std::string_view text = utf8(token);
    const std::size_t equals = text.find('=');
    if (text == "secure") secure_ = true;
    if (equals == text.npos) return !text.empty();

    const std::string_view key = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    if (key == "domain") {
        domain_ = value;
    } else if (key == "path") {
        path_ = value;
    } else if (key == "expires") {
        expires_ = -1;
    } else {
        name_ = key;
        value_ = value;
    }
    return true;
}

void JXFHTTPCookie::GetCookieText(JXFStringPtr& text) const {
    std::string whole = name_ + '=' + value_;
    if (!path_.empty()) whole += "; path=" + path_;
    if (!domain_.empty()) whole += "; domain=" + domain_;
    if (secure_) whole += "; secure";
    text = JXFString::make(whole);
}

/// VKTP_SERVICE_DOMAIN comes from the build.
JXFStringPtr JXFHTTPCookieJar::ServiceDomain() { return JXFString::make("." VKTP_SERVICE_DOMAIN); }

void JXFHTTPCookieJar::AddCookie(const JXFConstStringPtr& text, const JXFConstStringPtr& domain) {
    const auto cookie = jxfMake<JXFHTTPCookie>();
    if (!cookie->Parse(text)) return;
    cookie->SetDomain(domain);
    StoreCookie(cookie);
}

void JXFHTTPCookieJar::StoreCookie(const JXFSharedPtr<JXFHTTPCookie>& cookie) {
    if (cookie && !cookie->GetName()->isEmpty()) domains_[cookie->GetDomain()][cookie->GetName()] = cookie;
}

void JXFHTTPCookieJar::AttachCookies(const JXFSharedPtr<JXFHTTPRequest>& request) const {
    JXFStringPtr host;
    std::uint16_t port = 0;
    request->GetHost(host, port);
    const bool inDomain = (JXFString::make(".") + host)->toLowercase().endsWith(ServiceDomain()->toLowercase());
    const auto domain = domains_.find(ServiceDomain());
    if (!inDomain || domain == domains_.end()) return;
    for (const auto& [name, cookie] : domain->second) request->AddCookie(name, cookie);
}
