#include "jxf/IO/JXFStream.h"

#include <algorithm>
#include <limits>

const char* const JXFStream::ReadEvent = "SME.readable";
const char* const JXFStream::WriteEvent = "SME.writeable";
const char* const JXFStream::ErrorEvent = "SME.error";

namespace {

int unsupported(JXFError& error) {
    if (!error.failed()) error = JXFCommonErrors::FND_streamUnsupportedOperation;
    return -1;
}

/// A count must fit the `int` that reports it.
unsigned reportable(unsigned length) { return std::min<unsigned>(length, std::numeric_limits<int>::max()); }

void checkOffset(int offset, JXFError& error) {
    if (offset < 0 && !error.failed()) error = JXFCommonErrors::FND_commonInvalidParameter;
}

}  // namespace

JXFStream::JXFStream(const JXFStream& other)
    : JXFObject(other), JXFEventEmitter(other), readPos_(other.readPos_), writePos_(other.writePos_) {}

JXFStream& JXFStream::operator=(const JXFStream& other) {
    JXFEventEmitter::operator=(other);
    readPos_ = other.readPos_;
    writePos_ = other.writePos_;
    return *this;
}

template <class Hook>
int JXFStream::callLocked(const JXFError& error, Hook hook) {
    if (error.failed()) return -1;
    const JXFMutex::JXFLock lock(mutex_);
    if constexpr (std::is_void_v<decltype(hook())>) {
        hook();
        return 0;
    } else {
        return hook();
    }
}

int JXFStream::read(void* buffer, unsigned length, JXFError& error) {
    return callLocked(error, [&] { return readImpl(buffer, reportable(length), error); });
}

int JXFStream::readPosition(JXFError& error) {
    return callLocked(error, [&] { return readPositionImpl(error); });
}

void JXFStream::readSeek(JXFOrigin_ origin, int offset, JXFError& error) {
    checkOffset(offset, error);
    callLocked(error, [&] { readSeekImpl(origin, offset, error); });
}

int JXFStream::length(JXFError& error) {
    return callLocked(error, [&] { return lengthImpl(error); });
}

int JXFStream::write(const void* data, unsigned length, JXFError& error) {
    return callLocked(error, [&] { return writeImpl(data, reportable(length), error); });
}

int JXFStream::writePosition(JXFError& error) {
    return callLocked(error, [&] { return writePositionImpl(error); });
}

void JXFStream::writeSeek(JXFOrigin_ origin, int offset, JXFError& error) {
    checkOffset(offset, error);
    callLocked(error, [&] { writeSeekImpl(origin, offset, error); });
}

void JXFStream::flush(JXFError& error) {
    callLocked(error, [&] { flushImpl(error); });
}

int JXFStream::hint(Hints hint, JXFError& error) { return error.failed() ? 0 : hintImpl(hint); }

int JXFStream::readPositionImpl(JXFError& error) { return unsupported(error); }

void JXFStream::readSeekImpl(JXFOrigin_, int, JXFError& error) { unsupported(error); }

int JXFStream::readImpl(void*, unsigned, JXFError& error) { return unsupported(error); }

int JXFStream::lengthImpl(JXFError& error) { return unsupported(error); }

int JXFStream::hintImpl(Hints) { return 0; }

int JXFStream::writePositionImpl(JXFError& error) { return unsupported(error); }

void JXFStream::writeSeekImpl(JXFOrigin_, int, JXFError& error) { unsupported(error); }

int JXFStream::writeImpl(const void*, unsigned, JXFError& error) { return unsupported(error); }

void JXFStream::flushImpl(JXFError& error) { unsupported(error); }
