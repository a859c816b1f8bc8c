#include "jxf/Util/JXFURL.h"

#include <charconv>
#include <optional>
#include <string>

namespace {

constexpr std::string_view schemeCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";

JXFConstStringPtr copyOrNull(const JXFConstStringPtr& text) { return text ? JXFString::make(text) : nullptr; }

unsigned defaultPortOf(const JXFConstStringPtr& scheme) {
    constexpr unsigned httpPort = 80;
    constexpr unsigned httpsPort = 443;
    const std::string_view name = scheme ? scheme->view() : "";
    return name == "http" ? httpPort : name == "https" ? httpsPort : JXFURL::noPortInString;
}

/// Cuts off and returns what lies before `end`, which may be npos.
std::string_view takeUpTo(std::string_view& text, std::size_t end) {
    const std::string_view taken = text.substr(0, end);
    text.remove_prefix(taken.size());
    return taken;
}

bool skip(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

std::optional<unsigned> parsePort(std::string_view digits) {
    constexpr std::size_t mostDigits = 5;
    std::uint16_t port = 0;
    const char* end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, port);
    if (digits.size() > mostDigits || result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return port;
}

}  // namespace

JXFURL::JXFURL(const JXFURL& other) : JXFObject(other) { *this = other; }

JXFURL& JXFURL::operator=(const JXFURL& other) {
    port_ = other.port_;
    scheme_ = copyOrNull(other.scheme_);
    host_ = copyOrNull(other.host_);
    path_ = copyOrNull(other.path_);
    return *this;
}

void JXFURL::parse(JXFConstStringPtr text, JXFError& error) {
    if (error.failed()) return;
    scheme_ = host_ = path_ = nullptr;
    if (!text || !takeParts(text->toAscii()->view())) error = JXFCommonErrors::FND_commonUnknownError;
}

bool JXFURL::takeParts(std::string_view text) {
    const std::string_view scheme = takeUpTo(text, text.find_first_not_of(schemeCharacters));
    if (!skip(text, ":")) return false;
    scheme_ = JXFString::make(scheme);
    if (!skip(text, "//")) return false;
    host_ = JXFString::make(takeUpTo(text, text.find_first_of("/:")));

    const std::optional<unsigned> port =
        skip(text, ":") ? parsePort(takeUpTo(text, text.find('/'))) : defaultPortOf(scheme_);
    if (!port) return false;
    port_ = *port;
    path_ = JXFString::make(text);
    return true;
}

JXFStringPtr JXFURL::generate() const {
    std::string text = scheme_ ? scheme_->c_str() : "none";
    text += "://";
    if (host_) text += host_->view();
    if (port_ != noPortInString && port_ != defaultPortOf(scheme_)) text.append(":").append(std::to_string(port_));
    if (path_ && !path_->isEmpty()) text.append(path_->view().starts_with('/') ? "" : "/").append(path_->view());
    return JXFString::make(text);
}

void JXFURL::setScheme(JXFConstStringPtr scheme) { scheme_ = copyOrNull(scheme); }

void JXFURL::setHost(JXFConstStringPtr host) { host_ = copyOrNull(host); }

void JXFURL::setPath(JXFConstStringPtr path) { path_ = copyOrNull(path); }
