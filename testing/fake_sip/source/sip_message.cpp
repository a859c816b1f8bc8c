#include "fake_sip/sip_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>

namespace fake {
namespace {

constexpr std::string_view version = "SIP/2.0";

std::string between(const std::string& text, std::string_view opening, const char* closings) {
    const std::size_t found = text.find(opening);
    if (found == text.npos) return {};
    const std::size_t start = found + opening.size();
    return text.substr(start, text.find_first_of(closings, start) - start);
}

sip_message parse_head(std::string_view head) {
    sip_message message;
    while (!head.empty()) {
        const std::string line(head.substr(0, head.find("\r\n")));
        head.remove_prefix(line.size() + 2);
        if (message.start_line.empty())
            message.start_line = line;
        else
            message.headers.emplace_back(line.substr(0, line.find(':')), between(line, ": ", ""));
    }
    return message;
}

// In a name-addr the parameters follow the ">"; an addr-spec has no brackets.
bool has_tag(const std::string& address) {
    const std::size_t closed = address.rfind('>');
    return address.find(";tag=", closed == address.npos ? 0 : closed) != address.npos;
}

// What RFC 3261 asks of a request that a client starts; the Vias of an answer are the peer's, and not checked.
std::string fault_in_request(const sip_message& request, std::ptrdiff_t max_forwards) {
    static const std::regex via("SIP/2\\.0/TCP [^ ;]+;(.+;)?branch=z9hG4bK[^;]+(;.*)?"), hops("[0-9]{1,3}");
    if (!std::regex_match(request["Via"], via)) return "the Via";
    if (max_forwards != 1 || !std::regex_match(request["Max-Forwards"], hops)) return "the Max-Forwards";
    return has_tag(request["From"]) ? "" : "a From without a tag";
}

std::string fault_in_answer(const sip_message& answer) {
    return answer.status() == 100 || has_tag(answer["To"]) ? "" : "a To without a tag";
}

// The form that RFC 3261 gives a message over TCP, as the library's writer spells it; empty when it holds.
std::string fault_in(std::string_view head, const sip_message& message) {
    static const std::regex request_line("[A-Z]+ [^ ]+ SIP/2\\.0"),
        status_line("SIP/2\\.0 [1-6][0-9]{2} [^\\x01-\\x08\\x0a-\\x1f]*"),
        header_line("[-A-Za-z0-9.!%*_+`'~]+: [^\\x01-\\x08\\x0a-\\x1f]*"), sequence("[0-9]{1,10} [A-Z]+"),
        number("[0-9]+");
    if (head.find('\0') != head.npos) return "a zero byte";
    if (!std::regex_match(message.start_line, message.status() ? status_line : request_line)) return "the start line";
    for (std::size_t line = head.find("\r\n"); line != head.npos;) {
        const std::size_t start = line + 2;
        line = head.find("\r\n", start);
        const std::string text(head.substr(start, line - start));
        if (!std::regex_match(text, header_line)) return "the header line " + text;
    }
    const auto count = [&](std::string_view name) {
        return std::count_if(message.headers.begin(), message.headers.end(),
                             [&](const auto& header) { return header.first == name; });
    };
    if (count("Content-Length") != 1 || !std::regex_match(message["Content-Length"], number))
        return "the Content-Length";
    if (message.method() == "ORSOLOREF") return message.headers.size() == 1 ? "" : "a keep-alive with headers";
    if (message["Content-Length"] != "0" && count("Content-Type") != 1) return "a body without one Content-Type";
    for (const char* single : {"To", "From", "Call-ID", "CSeq"})
        if (count(single) != 1) return std::string("not one ") + single;
    if (count("Via") == 0) return "no Via";
    const std::string cseq = message["CSeq"];
    const bool names_method = message.status() || cseq.substr(cseq.find(' ') + 1) == message.method();
    if (!std::regex_match(cseq, sequence) || !names_method) return "the CSeq";
    return message.status() ? fault_in_answer(message) : fault_in_request(message, count("Max-Forwards"));
}

}  // namespace

std::optional<sip_message> sip_message::read(const test_support::tcp_stream& stream, std::string& unread) {
    const auto read_more = [&] {
        const std::string more = stream.read_some(test_support::forever);
        unread += more;
        return !more.empty();
    };
    std::size_t head_end;
    while ((head_end = unread.find("\r\n\r\n")) == unread.npos)
        if (!read_more()) return std::nullopt;

    const sip_message head = parse_head(std::string_view(unread).substr(0, head_end + 2));
    if (const std::string fault = fault_in(std::string_view(unread).substr(0, head_end), head); !fault.empty())
        ADD_FAILURE() << "the library sent malformed SIP, at " << fault << ":\n" << unread.substr(0, head_end);
    const std::size_t body_start = head_end + 4, length = std::atoi(head["Content-Length"].c_str());
    while (unread.size() - body_start < length)
        if (!read_more()) return std::nullopt;

    sip_message message = head.without("Content-Length");
    message.body = unread.substr(body_start, length);
    unread.erase(0, body_start + length);
    return message;
}

std::string sip_message::text() const {
    std::string whole = start_line + "\r\n";
    for (const auto& [name, value] : headers) whole += name + ": " + value + "\r\n";
    return whole + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int sip_message::status() const {
    return start_line.starts_with(version) ? std::atoi(start_line.c_str() + version.size()) : 0;
}

std::string sip_message::method() const {
    return status() ? between((*this)["CSeq"], " ", "") : start_line.substr(0, start_line.find(' '));
}

std::string sip_message::kind() const { return status() ? std::to_string(status()) + ' ' + method() : method(); }

int sip_message::cseq() const { return std::atoi((*this)["CSeq"].c_str()); }

std::string sip_message::operator[](std::string_view name) const {
    for (const auto& header : headers)
        if (header.first == name) return header.second;
    return {};
}

bool sip_message::has(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) { return header.first == name; });
}

std::string sip_message::user_in(std::string_view name) const { return between((*this)[name], "sip:", "@"); }

sip_message sip_message::with(const std::string& name, const std::string& value) const {
    sip_message changed = without(name);
    changed.headers.emplace_back(name, value);
    return changed;
}

sip_message sip_message::without(std::string_view name) const {
    sip_message changed = *this;
    std::erase_if(changed.headers, [&](const auto& header) { return header.first == name; });
    return changed;
}

sip_message sip_message::with_body(const std::string& content_type, const std::string& content) const {
    sip_message changed = with("Content-Type", content_type);
    changed.body = content;
    return changed;
}

sip_message sip_message::answer(int code) const {
    sip_message response{std::string(version) + ' ' + std::to_string(code) + " Fake"};
    for (const auto& header : headers)
        for (const char* copied : {"Via", "From", "To", "Call-ID", "CSeq"})
            if (header.first == copied) response.headers.push_back(header);
    const bool needs_tag = code > 100 && response["To"].find("tag=") == std::string::npos;
    return needs_tag ? response.with("To", response["To"] + ";tag=fake") : response;
}

sip_message sip_request(const std::string& method, const std::string& from, const std::string& to,
                        const std::string& call_id, int cseq) {
    static std::atomic<int> branches;
    return {method + " sip:" + between(to, "sip:", ">") + ' ' + std::string(version),
            {{"Via", "SIP/2.0/TCP 127.0.0.1;branch=z9hG4bKfake" + std::to_string(++branches)},
             {"From", from},
             {"To", to},
             {"Call-ID", call_id},
             {"CSeq", std::to_string(cseq) + ' ' + method}}};
}

}  // namespace fake
