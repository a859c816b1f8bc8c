#include "vktp/filetransfer/JXFHTTPMessage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "support/VKTPText.h"

namespace {

constexpr std::string_view lineEnd = "\r\n";
constexpr std::array methodNames{"GET", "PUT", "POST", "HEAD"};

constexpr std::pair<int, const char*> reasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Partial Information"},
    {204, "No Response"},
    {300, "Multiple Choices"},
    {301, "Moved"},
    {302, "Found"},
    {303, "Method"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {500, "Internal Error"},
    {501, "Not Implemented"},
};

std::string ascii(const JXFConstStringPtr& text) { return text ? std::string(text->toAscii()->view()) : ""; }

bool needsNoEscape(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::string_view("$-_.+!*'(),").find(c) != std::string_view::npos;
}

}  // namespace

void JXFHTTPMessage::AddHeaderField(const JXFConstStringPtr& name, const JXFConstStringPtr& value) {
    fields_.emplace(JXFString::make(name), JXFString::make(value));
}

JXFStringPtr JXFHTTPMessage::GetHeaderValue(const JXFConstStringPtr& name) const {
    const auto field = fields_.find(JXFString::make(name));
    return field == fields_.end() ? JXFString::make("") : field->second;
}

JXFStringPtr JXFHTTPMessage::FindHeaderValue(const JXFString& name) const {
    for (const auto& [known, value] : fields_)
        if (equalsIgnoringAsciiCase(utf8(known), name.c_str())) return JXFString::make(value);
    return nullptr;
}

std::string JXFHTTPMessage::versionText() const {
    constexpr std::array numbers{"0.9", "1.0", "1.1", "1.2"};
    return std::string("HTTP/") + numbers.at(version_);
}

std::string JXFHTTPMessage::contentLengthLine(const char* extra, int extraLength) const {
    const unsigned length = extra ? static_cast<unsigned>(extraLength) : content_ ? content_->GetSize() : 0;
    return "Content-Length: " + std::to_string(length);
}

void JXFHTTPMessage::appendHeaderFields(Lines& lines) const {
    for (const auto& [name, value] : fields_) lines.push_back(ascii(name) + ": " + ascii(value));
}

bool JXFHTTPMessage::placePacket(const Lines& head, char* buffer, int& length, const char* extra, int extraLength) {
    std::string packet;
    for (const std::string& line : head) packet.append(line).append(lineEnd);
    packet += lineEnd;
    if (extra && extraLength > 0) packet.append(extra, static_cast<std::size_t>(extraLength));

    const int capacity = std::exchange(length, static_cast<int>(packet.size()));
    const auto breaksOut = [](const std::string& line) { return line.find_first_of(lineEnd) != line.npos; };
    if (length > capacity || std::any_of(head.begin(), head.end(), breaksOut)) return false;
    packet.copy(buffer, packet.size());
    return true;
}

// By hand, since strftime names days and months in the process's locale.
const char* JXFHTTPMessage::GetDate(std::int64_t secondsSince1970) {
    using namespace std::chrono;
    constexpr std::array dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    constexpr std::array months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The year of an HTTP date has four digits; a time beyond them is shown as the nearest that has.
    constexpr sys_seconds first = sys_days(year(0) / January / 1);
    constexpr sys_seconds last = sys_days(year(9999) / December / 31) + days(1) - seconds(1);
    const sys_seconds time(seconds(
        std::clamp<std::int64_t>(secondsSince1970, first.time_since_epoch().count(), last.time_since_epoch().count())));
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(time - day);
    // Aligned like the tables that follow the thread-local block, or the linker may start the range that is made
    // read-only after relocation on a page that no segment maps: the program then fails to load.
    alignas(8) thread_local std::array<char, 80> text;
    std::snprintf(text.data(), text.size(), "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  dayNames.at(weekday(day).c_encoding()), static_cast<unsigned>(date.day()),
                  months.at(static_cast<unsigned>(date.month()) - 1), static_cast<int>(date.year()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text.data();
}

JXFStringPtr JXFHTTPMessage::URLEncode(const char* text) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string encoded;
    for (; text && *text; ++text) {
        const auto byte = static_cast<unsigned char>(*text);
        if (needsNoEscape(*text))
            encoded += *text;
        else
            encoded += {'%', digits[byte >> 4], digits[byte & 0xF]};
    }
    return JXFString::make(encoded);
}

JXFStringPtr JXFHTTPMessage::URLDecode(const char* text) {
    constexpr std::size_t escapeLength = 3;
    std::string decoded;
    for (std::string_view rest = text ? text : ""; !rest.empty();) {
        unsigned char byte = 0;
        const bool escape =
            rest.size() >= escapeLength && rest.front() == '%' &&
            std::from_chars(rest.data() + 1, rest.data() + escapeLength, byte, 16).ptr == rest.data() + escapeLength;
        decoded += escape ? static_cast<char>(byte) : rest.front();
        rest.remove_prefix(escape ? escapeLength : 1);
    }
    return JXFString::make(decoded);
}

void JXFHTTPRequest::SetCommand(RequestCommand command, const JXFConstStringPtr& path) {
    command_ = command;
    path_ = JXFString::make(path);
}

std::optional<JXFHTTPRequest::RequestCommand> JXFHTTPRequest::CommandNamed(const JXFString& method) {
    for (const RequestCommand command : {GET, PUT, POST, HEAD})
        if (method.compareNoCase(methodNames[command]) == 0) return command;
    return std::nullopt;
}

void JXFHTTPRequest::SetHost(const JXFConstStringPtr& host, std::uint16_t port) {
    host_ = JXFString::make(host);
    port_ = port;
}

void JXFHTTPRequest::GetHost(JXFStringPtr& host, std::uint16_t& port) const {
    host = JXFString::make(host_);
    port = port_;
}

void JXFHTTPRequest::AddCookie(const JXFConstStringPtr& name, const JXFSharedPtr<const JXFHTTPCookie>& cookie) {
    if (cookie) cookies_.emplace(JXFString::make(name), cookie);
}

bool JXFHTTPRequest::MakePacket(char* buffer, int& length, const char* extra, int extraLength) {
    if (static_cast<std::size_t>(command_) >= methodNames.size()) return false;
    Lines head{methodNames.at(command_) + (' ' + ascii(path_)) + ' ' + versionText(),
               contentLengthLine(extra, extraLength)};
    appendHeaderFields(head);

    std::string cookieLine;
    for (const auto& [name, cookie] : cookies_) {
        JXFStringPtr text;
        cookie->GetCookieText(text);
        cookieLine += (cookieLine.empty() ? "Cookie: " : "; ") + ascii(text);
    }
    if (!cookieLine.empty()) head.push_back(cookieLine);
    if (GetVersion() >= HTTP_1_1)
        head.push_back("Host: " + ascii(host_) + (port_ == defaultPort ? "" : ':' + std::to_string(port_)));
    return placePacket(head, buffer, length, extra, extraLength);
}

void JXFHTTPResponse::SetResponseStatus(int code, const JXFConstStringPtr& message) {
    code_ = code;
    message_ = JXFString::make(message);
}

void JXFHTTPResponse::SetResponseStatus(int code) {
    const char* reason = "Response Code Unknown";
    for (const auto& [known, text] : reasons)
        if (known == code) reason = text;
    SetResponseStatus(code, JXFString::make(reason));
}

JXFSharedPtr<JXFDataSource> JXFHTTPResponse::GetContent() const {
    return onlyHeaders_ ? nullptr : JXFHTTPMessage::GetContent();
}

bool JXFHTTPResponse::MakePacket(char* buffer, int& length, const char* extra, int extraLength) {
    // This type is always written, even when a field names another.
    Lines head{versionText() + ' ' + std::to_string(code_) + ' ' + ascii(message_),
               contentLengthLine(extra, extraLength), "Content-Type: application/octet-stream"};
    appendHeaderFields(head);
    return placePacket(head, buffer, length, extra, extraLength);
}
