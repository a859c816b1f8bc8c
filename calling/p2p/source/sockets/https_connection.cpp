#include "common.h"
#include "p2p/proxy_connection.h"
#include "system_calls.h"

using p2p::logger;

namespace {

constexpr std::size_t maxResponseSize = 2047;
constexpr std::uint16_t defaultProxyPort = 443;
constexpr auto npos = std::string_view::npos;

constexpr const char* connectName = "P2PCEHTTPSConnection::connect";
constexpr const char* responseName = "P2PCEHTTPSConnection::handleConnectResponse";

bool endsHeader(std::string_view response) { return response.ends_with("\r\n\r\n") || response.ends_with("\n\n"); }

bool grantsTunnel(std::string_view response) {
    std::string_view line = response.substr(0, response.find_first_of("\r\n"));
    const auto status = line.find_first_not_of(' ', line.find(' '));
    if (!line.starts_with("HTTP/") || status == npos) return false;
    line.remove_prefix(status);
    return line.substr(0, line.find(' ')) == "200";
}

}  // namespace

P2PCEHTTPSConnection::P2PCEHTTPSConnection(std::string proxyHost, std::uint16_t proxyPort, IP2PCEGenericCB* receiver,
                                           P2PCENetManager* manager)
    : P2PCEProxyConnection(connectName, std::move(proxyHost), proxyPort, receiver, manager) {}

void P2PCEHTTPSConnection::connect(const P2PCEAddress& destination, bool eventDriven, bool& ok, int timeoutMs) {
    if (!ok) return;
    getProxyForUrl("https://" + endpointText(destination), proxyHost_, proxyPort_);
    ok = proxyPort_ != 0 && !proxyHost_.empty();
    if (ok) return P2PCEProxyConnection::connect(destination, eventDriven, ok, timeoutMs);
    logger(connectName)
        .error("Invalid proxy information for url %s:%d proxy %s:%d", addressToText(destination).c_str(),
               destination.port, proxyHost_.c_str(), proxyPort_);
}

P2PCEProxyConnection::Step P2PCEHTTPSConnection::begin() {
    constexpr const char* function = "P2PCEHTTPSConnection::sendConnect";
    const std::string request = "CONNECT " + endpointText(destination_) +
                                " HTTP/1.0\r\nUser-Agent: Mozilla/4.0\r\nHost: " + addressToText(destination_) +
                                "\r\nContent-Length: 0\r\nProxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n\r\n";
    if (!sendWhole(p2p::as_bytes(request))) return fail(function, "FAILED TO SEND PROXY CONN STRING");
    logger(function).debug("Sent %zu byte\n%s", request.size(), request.c_str());
    return Step::more;
}

std::size_t P2PCEHTTPSConnection::bytesMissing(p2p::byte_view reply) const {
    return endsHeader(p2p::as_text(reply)) || reply.size() >= maxResponseSize ? 0 : 1;
}

P2PCEProxyConnection::Step P2PCEHTTPSConnection::handleReply(p2p::byte_view reply) {
    const auto response = p2p::as_text(reply);
    if (endsHeader(response) && grantsTunnel(response)) return Step::done;
    return fail(responseName, "FAILED TO PARSE CONNECT RESPONSE");
}

void P2PCEHTTPSConnection::logReadFailure(int result, bool) const {
    logger(responseName).error("FAILED TO PARSE CONNECT RESPONSE %d", result);
}

void getProxyForUrl(const std::string& url, std::string& host, std::uint16_t& port) {
    if (const auto text = p2p::system_proxy_text(url)) parseProxyString(*text, host, port);
}

void parseProxyString(std::string_view text, std::string& host, std::uint16_t& port) {
    std::string_view entry = text.substr(0, text.find_first_of(", "));
    if (const auto equals = entry.find('='); equals != npos && equals > 0) entry.remove_prefix(equals + 1);
    if (const auto slashes = entry.find("//"); slashes != npos && slashes > 0) entry.remove_prefix(slashes + 2);
    const auto colon = entry.find(':');
    host = entry.substr(0, colon);
    port = colon == npos ? defaultProxyPort : p2p::parse_port(entry.substr(colon + 1));
}
