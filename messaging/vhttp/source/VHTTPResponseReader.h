#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "VHTTPWire.h"

/// Reads one response off a wire, holding no more than a head's worth of bytes.
class VHTTPResponseReader {
public:
    /// `headOnly` is for answers that have no body whatever their head says: those to CONNECT and HEAD.
    VHTTPResponseReader(VHTTPWire& wire, bool headOnly);
    ~VHTTPResponseReader();

    /// Skips interim responses.
    VHTTPProgress readHead();

    // Known once the head has been read.
    unsigned code() const;
    std::string_view reason() const;
    std::optional<std::uint64_t> contentLength() const;

    /// Like VHTTPWire::read; an end that comes too early is `broken`.
    int readBody(char* buffer, int length);

private:
    struct Parser;

    int readMore();
    int readPlainBody(char* buffer, int length);
    int readChunkedBody(char* buffer, int length);

    VHTTPWire& wire_;
    bool headOnly_;
    std::unique_ptr<Parser> parser_;
    std::string input_;
    int interimResponses_ = 0;
    std::uint64_t bodyRead_ = 0;
};
