#include "filetransfer/JXFHTTPMessageReader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "support/VKTPText.h"

namespace {

using Request = JXFHTTPRequest;

constexpr std::string_view blanks = " \t";
constexpr unsigned largestBody = std::numeric_limits<int>::max();
constexpr int noContent = 204;
constexpr int notModified = 304;

void skipBlanks(std::string_view& text) { text.remove_prefix(std::min(text.find_first_not_of(blanks), text.size())); }

/// Takes the first word, and the blanks behind it, off the front.
std::string_view takeWord(std::string_view& text) {
    const std::string_view word = text.substr(0, text.find_first_of(blanks));
    text.remove_prefix(word.size());
    skipBlanks(text);
    return word;
}

bool isWord(std::string_view text, const char* word) { return JXFString::make(text)->compareNoCase(word) == 0; }

/// A value without the blanks around it. Other white space, such as a vertical tab, is part of it, since no other
/// reader takes "chunked" followed by one for chunked.
std::string_view trimmed(const JXFConstStringPtr& value) {
    std::string_view text = utf8(value);
    skipBlanks(text);
    return text.substr(0, text.find_last_not_of(blanks) + 1);
}

bool fieldIs(const JXFHTTPMessage& message, const char* name, const char* word) {
    const JXFStringPtr value = message.FindHeaderValue(name);
    return value && equalsIgnoringAsciiCase(trimmed(value), word);
}

/// Nothing unless the text is all digits, and the number one that a body can have.
std::optional<unsigned> parseSize(std::string_view digits, int base) {
    unsigned size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size, base);
    if (error != std::errc() || end != digits.data() + digits.size() || size > largestBody) return std::nullopt;
    return size;
}

/// A name is one word of printable characters: " Content-Length" or "Content-Length " would be taken for that field by
/// one reader and for none by another, and an empty name is no field at all.
bool isFieldName(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](unsigned char byte) {
        constexpr unsigned char deleteByte = 0x7f;
        return byte <= ' ' || byte == deleteByte;
    });
}

/// The length that a Content-Length field gives; nothing when it gives none.
std::optional<unsigned> lengthOf(const JXFConstStringPtr& value) { return parseSize(trimmed(value), 10); }

/// Whether a second field of a name that frames the body says otherwise than the first, `kept`.
bool framesOtherwise(const JXFString& name, const JXFStringPtr& kept, const JXFStringPtr& value) {
    if (!kept) return false;
    if (equalsIgnoringAsciiCase(name.c_str(), "Content-Length")) return lengthOf(kept) != lengthOf(value);
    return equalsIgnoringAsciiCase(name.c_str(), "Transfer-Encoding") &&
           !equalsIgnoringAsciiCase(trimmed(kept), trimmed(value));
}

/// Whether a message names a transfer coding that is not read here: any in a request, which would pass for an empty
/// upload, and in a response any but chunked alone, or any before HTTP/1.1, whose framing is then faulty. A body in
/// "gzip" would reach the caller still coded; and where we would frame by the length, a reader that takes the field as
/// a list of codings reads "identity, chunked" as chunks, and "identity" until the close.
bool hasCodingUnread(const JXFHTTPMessage& message, bool response) {
    const JXFStringPtr coding = message.FindHeaderValue("Transfer-Encoding");
    if (!coding || (response && isBlank(coding))) return false;
    return !response || message.GetVersion() != Request::HTTP_1_1 ||
           !equalsIgnoringAsciiCase(trimmed(coding), "chunked");
}

JXFStringPtr decoded(std::string_view text) { return JXFHTTPMessage::URLDecode(std::string(text).c_str()); }

bool parseRequestLine(Request& request, std::string_view method, std::string_view uri, std::string_view version) {
    // An escaped zero byte would cut the path short: "KEY%00junk" would name KEY.
    if (uri.find("%00") != uri.npos) return false;
    request.SetVersion(version.empty()               ? Request::HTTP_0_9
                       : isWord(version, "HTTP/1.0") ? Request::HTTP_1_0
                                                     : Request::HTTP_1_1);
    if (constexpr std::string_view scheme = "http://"; isWord(uri.substr(0, scheme.size()), scheme.data())) {
        const std::size_t path = uri.find('/', scheme.size());
        if (request.GetVersion() != Request::HTTP_1_1 || path == uri.npos) return false;
        request.SetHost(JXFString::make(uri.substr(scheme.size(), path - scheme.size())), Request::defaultPort);
        uri.remove_prefix(path);
    }
    const std::size_t mark = uri.find('?');
    request.SetQuery(decoded(mark == uri.npos ? "" : uri.substr(mark + 1)));
    // The server answers a method that it does not know, which needs the request.
    request.SetCommand(Request::CommandNamed(*JXFString::make(method)).value_or(Request::OTHER),
                       decoded(uri.substr(0, mark)));
    return true;
}

/// A status is three digits: a longer or shorter one, or one with a sign, would pass for another.
bool parseStatusLine(JXFHTTPResponse& response, std::string_view version, std::string_view code,
                     std::string_view reason) {
    constexpr std::size_t statusDigits = 3;
    if (code.size() != statusDigits || code.find_first_not_of("0123456789") != code.npos) return false;
    response.SetVersion(isWord(version, "HTTP")       ? Request::HTTP_0_9
                        : isWord(version, "HTTP/1.0") ? Request::HTTP_1_0
                                                      : Request::HTTP_1_1);
    response.SetResponseStatus(readInteger(code), JXFString::make(reason));
    return true;
}

}  // namespace

JXFHTTPMessageReader::JXFHTTPMessageReader(Kind kind) : kind_(kind), largestBody_(largestBody) { startMessage(); }

void JXFHTTPMessageReader::startMessage() {
    if (kind_ == Kind::Request)
        message_ = jxfMake<JXFHTTPRequest>();
    else
        message_ = jxfMake<JXFHTTPResponse>();
    stage_ = Stage::FirstLine;
    headBytes_ = 0;
}

// A CR ends its line once the next byte shows whether an LF belongs to it. Only a peer that ends its lines in a bare CR
// is not kept waiting at the empty one.
std::optional<std::string> JXFHTTPMessageReader::takeLine(std::string_view& input) {
    while (!input.empty()) {
        const char byte = input.front();
        const bool bareCr = afterCr_ ? byte != '\n' : byte == '\r' && line_.empty() && lastLineEndedInCr_;
        if (!afterCr_ || !bareCr) input.remove_prefix(1);
        if (bareCr || byte == '\n') {
            afterCr_ = false;
            lastLineEndedInCr_ = bareCr;
            return std::exchange(line_, {});
        }
        afterCr_ = byte == '\r';
        if (!afterCr_) line_ += byte;
    }
    return std::nullopt;
}

JXFHTTPMessageReader::Result JXFHTTPMessageReader::readHead(std::string_view& input) {
    while (stage_ == Stage::FirstLine || stage_ == Stage::Fields) {
        const std::size_t before = input.size();
        const std::optional<std::string> line = takeLine(input);
        headBytes_ += before - input.size();
        if (headBytes_ > largestHead) return Result::Failed;
        if (!line) return Result::MoreNeeded;
        // A zero byte ends the text that a line's parts are kept as, so the rest of the line would go unread:
        // "Content-Length: 5\0junk" would frame five bytes, and "KEY\0junk" name KEY.
        if (line->find('\0') != line->npos) return Result::Failed;
        if (!(stage_ == Stage::FirstLine ? parseFirstLine(*line) : parseField(*line))) return Result::Failed;
    }
    return Result::Complete;
}

bool JXFHTTPMessageReader::parseFirstLine(std::string_view line) {
    const bool endsInBlank = !line.empty() && blanks.find(line.back()) != blanks.npos;
    const std::string_view first = takeWord(line);
    const std::string_view second = takeWord(line);
    if (second.empty() || (line.empty() && endsInBlank)) return false;

    const auto response = message_.dynamicCast<JXFHTTPResponse>();
    if (response ? !parseStatusLine(*response, first, second, line)
                 : !parseRequestLine(*message_.dynamicCast<Request>(), first, second, takeWord(line)))
        return false;
    stage_ = Stage::Fields;
    return message_->GetVersion() != Request::HTTP_0_9 || chooseFraming();
}

bool JXFHTTPMessageReader::parseField(std::string_view line) {
    if (line.empty()) return chooseFraming();
    const std::size_t colon = line.find(':');
    if (colon == line.npos || !isFieldName(line.substr(0, colon))) return false;
    std::string_view value = line.substr(colon + 1);
    skipBlanks(value);
    const JXFStringPtr name = JXFString::make(line.substr(0, colon));
    // Only the first of two fields of a name is kept; where they frame the body otherwise, whoever reads the other one
    // would take another message from the same bytes.
    if (framesOtherwise(*name, message_->FindHeaderValue(*name), JXFString::make(value))) return false;
    message_->AddHeaderField(name, JXFString::make(value));
    return true;
}

bool JXFHTTPMessageReader::chooseFraming() {
    const auto response = message_.dynamicCast<JXFHTTPResponse>();
    const int code = response ? response->GetResponseCode() : 0;
    stage_ = Stage::Done;
    if (code / 100 == 1) {
        startMessage();
    } else if (kind_ == Kind::ResponseToHead || code == noContent || code == notModified) {
        return true;
    } else if (hasCodingUnread(*message_, static_cast<bool>(response))) {
        return false;
    } else if (fieldIs(*message_, "Transfer-Encoding", "chunked")) {
        stage_ = Stage::ChunkSize;
    } else if (const JXFStringPtr length = message_->FindHeaderValue("Content-Length"); !isBlank(length)) {
        const std::optional<unsigned> size = lengthOf(length);
        contentLength_ = bytesLeft_ = size.value_or(0);
        if (bytesLeft_ > 0) stage_ = Stage::Counted;
        return size.has_value();
    } else if (response) {
        // Neither chunked nor counted: the body ends with the connection, whatever the version says.
        stage_ = Stage::UntilClose;
    }
    return true;
}

JXFHTTPMessageReader::Result JXFHTTPMessageReader::readBody(std::string_view& input, JXFDataSource& storage) {
    while (stage_ != Stage::Done && !input.empty()) {
        if (stage_ == Stage::Counted || stage_ == Stage::UntilClose || stage_ == Stage::ChunkData) {
            if (!store(input, storage)) return Result::Failed;
        } else if (const std::optional<std::string> line = takeLine(input)) {
            if (!parseChunkLine(*line)) return Result::Failed;
        } else if (line_.size() > largestHead) {
            return Result::Failed;
        }
    }
    return stage_ == Stage::Done ? Result::Complete : Result::MoreNeeded;
}

bool JXFHTTPMessageReader::limitBody(unsigned size) {
    givenSize_ = size;
    if (size != 0) largestBody_ = std::min(size, largestBody);
    return contentLength_ <= largestBody_;
}

bool JXFHTTPMessageReader::parseChunkLine(std::string_view line) {
    if (stage_ == Stage::ChunkEnd) {
        // More than the line end after a chunk's data means that its size was wrong: "3" before "abcdef" would give
        // "abc" for the whole chunk.
        if (!line.empty()) return false;
        stage_ = Stage::ChunkSize;
    } else if (stage_ == Stage::Trailer) {
        if (line.empty()) stage_ = Stage::Done;
    } else {
        const std::optional<unsigned> size = parseSize(line.substr(0, line.find_first_of(" \t;")), 16);
        if (!size) return false;
        bytesLeft_ = *size;
        stage_ = bytesLeft_ > 0 ? Stage::ChunkData : Stage::Trailer;
    }
    return true;
}

bool JXFHTTPMessageReader::store(std::string_view& input, JXFDataSource& storage) {
    const std::string_view piece = stage_ == Stage::UntilClose ? input : input.substr(0, bytesLeft_);
    const int count = static_cast<int>(piece.size());
    if (piece.size() > largestBody_ - bodyBytes_ || storage.Write(piece.data(), count) != count) return false;
    input.remove_prefix(piece.size());
    bodyBytes_ += static_cast<unsigned>(count);
    if (stage_ == Stage::UntilClose) return true;

    bytesLeft_ -= static_cast<unsigned>(count);
    if (bytesLeft_ == 0) stage_ = stage_ == Stage::Counted ? Stage::Done : Stage::ChunkEnd;
    return true;
}
