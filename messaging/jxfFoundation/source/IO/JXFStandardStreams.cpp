#include "jxf/IO/JXFStandardStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

namespace {

constexpr int longestStream = std::numeric_limits<int>::max();

int readCharacter() {
    for (;;) {
        const int character = std::getchar();
        if (character != EOF || std::feof(stdin) || errno != EINTR) return character;
        std::clearerr(stdin);
    }
}

}  // namespace

JXFConsoleStream::JXFConsoleStream() { postEvent(ReadEvent); }

int JXFConsoleStream::readImpl(void* buffer, unsigned length, JXFError&) {
    if (!buffer || length == 0) return 0;
    const int character = endOfInput_ ? EOF : readCharacter();
    endOfInput_ = character == EOF;
    if (endOfInput_) return -1;
    *static_cast<char*>(buffer) = static_cast<char>(character);
    postEvent(ReadEvent);
    return 1;
}

int JXFConsoleStream::writeImpl(const void* data, unsigned length, JXFError& error) {
    if (!data || length == 0) return 0;
    if (std::fwrite(data, 1, length, stdout) == length && std::fflush(stdout) == 0) return static_cast<int>(length);
    error = JXFCommonErrors::FND_streamWriteError;
    return -1;
}

JXFFileStream::JXFFileStream(JXFSharedPtr<JXFFile> file) : file_(std::move(file)) { postEvent(ReadEvent); }

int JXFFileStream::readImpl(void* buffer, unsigned length, JXFError&) {
    const int count = file_ && file_->isOpen() ? file_->read(buffer, static_cast<int>(length)) : -1;
    if (count >= 0) postEvent(ReadEvent);
    return count;
}

int JXFFileStream::lengthImpl(JXFError& error) {
    const std::uint64_t length = file_ ? file_->getLength() : 0;
    if (length <= longestStream) return static_cast<int>(length);
    error = length == JXFFile::unknownOffset ? JXFCommonErrors::FND_fileStatusError
                                             : JXFCommonErrors::FND_commonArithmeticOverflow;
    return -1;
}

JXFStringStream::JXFStringStream(const char* text)
    : text_(std::string_view(text ? text : "").substr(0, longestStream)) {
    postEvent(ReadEvent);
}

int JXFStringStream::readPositionImpl(JXFError&) { return readPos_; }

void JXFStringStream::readSeekImpl(JXFOrigin_ origin, int offset, JXFError& error) {
    if (origin != JXFOriginBegin && origin != JXFOriginCurrent && origin != JXFOriginEnd) return;
    const int start = origin == JXFOriginCurrent ? readPos_ : 0;
    if (offset > textLength() - start) {
        error = JXFCommonErrors::FND_streamSeekError;
    } else {
        readPos_ = origin == JXFOriginEnd ? textLength() - offset : start + offset;
    }
}

int JXFStringStream::readImpl(void* buffer, unsigned length, JXFError&) {
    if (!buffer || length == 0) return 0;
    const auto count =
        static_cast<int>(text_.copy(static_cast<char*>(buffer), length, static_cast<std::size_t>(readPos_)));
    readPos_ += count;
    if (readPos_ < textLength()) postEvent(ReadEvent);
    return count > 0 ? count : -1;
}

int JXFStringStream::lengthImpl(JXFError&) { return textLength(); }
