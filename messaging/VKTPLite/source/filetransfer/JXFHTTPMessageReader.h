#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vktp/filetransfer/JXFHTTPMessage.h"

/// Reads one HTTP message from bytes that may come in any pieces. Each call takes what it uses off `input`.
///
/// Lines end in CR LF, LF or CR. A response's body is framed by chunks, its length or the end of the connection;
/// a request's only by its length.
class JXFHTTPMessageReader {
public:
    enum class Kind { Request, Response, ResponseToHead };
    enum class Result { MoreNeeded, Complete, Failed };

    static constexpr std::size_t largestHead = 16384;

    explicit JXFHTTPMessageReader(Kind kind);

    /// A JXFHTTPRequest or JXFHTTPResponse. Interim responses are skipped, so it changes until the head is complete.
    const JXFSharedPtr<JXFHTTPMessage>& message() const { return message_; }

    Result readHead(std::string_view& input);
    /// Also fails when `storage` does not take all that it is given.
    Result readBody(std::string_view& input, JXFDataSource& storage);
    /// The size of the body, unless that is 0: a longer one fails, and `endedShort` tells of a shorter one. False when
    /// the announced length is longer already.
    bool limitBody(unsigned size);
    /// A body that is complete is still short of the size that `limitBody` gave.
    bool endedShort() const { return kind_ != Kind::ResponseToHead && bodyBytes_ < givenSize_; }

    /// The body's announced length; 0 when it has none.
    unsigned contentLength() const { return contentLength_; }
    unsigned bodyBytes() const { return bodyBytes_; }
    bool endsWithConnection() const { return stage_ == Stage::UntilClose; }

private:
    enum class Stage { FirstLine, Fields, Counted, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };

    void startMessage();
    std::optional<std::string> takeLine(std::string_view& input);
    bool parseFirstLine(std::string_view line);
    bool parseField(std::string_view line);
    bool chooseFraming();
    bool parseChunkLine(std::string_view line);
    bool store(std::string_view& input, JXFDataSource& storage);

    const Kind kind_;
    JXFSharedPtr<JXFHTTPMessage> message_;
    Stage stage_ = Stage::FirstLine;

    std::string line_;
    bool afterCr_ = false;
    bool lastLineEndedInCr_ = false;
    std::size_t headBytes_ = 0;

    unsigned contentLength_ = 0;
    unsigned bytesLeft_ = 0;  // of the body or the chunk
    unsigned bodyBytes_ = 0;
    unsigned largestBody_;
    unsigned givenSize_ = 0;
};
