#include "VHTTPResponseReader.h"

#include <array>
#include <limits>
#include <utility>

// After <utility>, which Asio needs without saying so.
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace http = boost::beast::http;

namespace {

constexpr std::size_t largestHead = 64 * 1024;
constexpr std::size_t readSize = 16 * 1024;
constexpr unsigned firstFinalCode = 200;
/// They are skipped without a return to the run loop, which a stream of them must not hold.
constexpr int mostInterimResponses = 100;

}  // namespace

struct VHTTPResponseReader::Parser : http::response_parser<http::buffer_body> {
    explicit Parser(bool headOnly) {
        header_limit(largestHead);
        body_limit(std::numeric_limits<std::uint64_t>::max());
        skip(headOnly);
    }

    /// Takes what it can use off the front of `input`; false when that is malformed.
    bool consume(std::string& input) {
        if (input.empty()) return true;
        boost::beast::error_code error;
        input.erase(0, put(boost::asio::buffer(input), error));
        if (error == http::error::need_more) return input.size() <= largestHead;
        return !error || error == http::error::need_buffer;
    }
};

VHTTPResponseReader::VHTTPResponseReader(VHTTPWire& wire, bool headOnly)
    : wire_(wire), headOnly_(headOnly), parser_(std::make_unique<Parser>(headOnly)) {}

VHTTPResponseReader::~VHTTPResponseReader() = default;

unsigned VHTTPResponseReader::code() const { return parser_->get().result_int(); }

std::string_view VHTTPResponseReader::reason() const {
    const auto text = parser_->get().reason();
    return {text.data(), text.size()};
}

std::optional<std::uint64_t> VHTTPResponseReader::contentLength() const {
    if (parser_->is_done() && !parser_->chunked()) return 0;
    const auto length = parser_->content_length();
    return length ? std::optional(*length) : std::nullopt;
}

int VHTTPResponseReader::readMore() {
    std::array<char, readSize> block;
    const int count = wire_.read(block.data(), block.size());
    if (count > 0) input_.append(block.data(), static_cast<std::size_t>(count));
    return count;
}

VHTTPProgress VHTTPResponseReader::readHead() {
    while (!parser_->is_header_done()) {
        if (!parser_->consume(input_)) return VHTTPProgress::Failed;
        if (parser_->is_header_done()) {
            if (code() >= firstFinalCode) break;
            if (++interimResponses_ > mostInterimResponses) return VHTTPProgress::Failed;
            parser_ = std::make_unique<Parser>(headOnly_);
        } else if (const int count = readMore(); count <= 0) {
            return count == 0 ? VHTTPProgress::Waiting : VHTTPProgress::Failed;
        }
    }
    return VHTTPProgress::Done;
}

int VHTTPResponseReader::readBody(char* buffer, int length) {
    return parser_->chunked() ? readChunkedBody(buffer, length) : readPlainBody(buffer, length);
}

// These bytes need no parsing, so they go from the connection straight to the caller.
int VHTTPResponseReader::readPlainBody(char* buffer, int length) {
    const std::optional<std::uint64_t> total = contentLength();
    if (total == bodyRead_) return VHTTPWire::ended;
    if (total) length = static_cast<int>(std::min<std::uint64_t>(length, *total - bodyRead_));

    int count = static_cast<int>(input_.copy(buffer, static_cast<std::size_t>(length)));
    input_.erase(0, static_cast<std::size_t>(count));
    if (count == 0) count = wire_.read(buffer, length);
    if (count < 0) return total ? VHTTPWire::broken : count;
    bodyRead_ += static_cast<std::uint64_t>(count);
    return count;
}

int VHTTPResponseReader::readChunkedBody(char* buffer, int length) {
    auto& body = parser_->get().body();
    body.data = buffer;
    body.size = static_cast<std::size_t>(length);
    parser_->eager(true);
    while (!parser_->is_done()) {
        if (!parser_->consume(input_)) return VHTTPWire::broken;
        if (const int produced = length - static_cast<int>(body.size); produced > 0) return produced;
        if (parser_->is_done()) break;
        if (const int count = readMore(); count <= 0) return count == 0 ? 0 : VHTTPWire::broken;
    }
    return VHTTPWire::ended;
}
