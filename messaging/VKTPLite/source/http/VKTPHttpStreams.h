// The streams that carry HTTP bodies.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>

#include "jxf/IO/JXFStream.h"
#include "jxf/JXFBuffer.h"

/// Reads a buffer from its read position and writes at its end.
template <class T>
class JXFBufferStream : public JXFStream {
public:
    /// A write that would take the buffer beyond `limit` bytes fails.
    explicit JXFBufferStream(JXFSharedPtr<JXFBuffer<T>> buffer, unsigned limit = std::numeric_limits<int>::max())
        : buffer_(std::move(buffer)), limit_(limit) {}

protected:
    // Returns the number of bytes copied, 0 for an empty request and -1 at the end of the data. A
    // buffer of 10 bytes read in requests of 8 gives 8, then 2, then -1. The position moves by
    // what was copied, not by what was asked for.
    int readImpl(void* destination, unsigned length, JXFError&) override {
        if (!destination || length == 0) return 0;
        // Tested after the arguments, so a request for no bytes gets 0 even at the end. The size
        // is taken afresh on each read, so bytes appended after a -1 can still be read.
        if (readPos_ >= size()) return -1;
        const auto count = buffer_->view().copy(static_cast<char*>(destination), length, readPos_);
        readPos_ += static_cast<int>(count);
        // Posted once readPos_ has moved, so that a listener that asks for the position gets one
        // that includes this read.
        postEvent(ReadEvent);
        return static_cast<int>(count);
    }

    int writeImpl(const void* source, unsigned length, JXFError& error) override {
        if (!source || length == 0) return 0;
        // Summed as std::size_t, so that where this is wider than unsigned a huge length cannot
        // wrap around and slip under the limit. With a limit of 100 and 90 bytes held, 10 more
        // fit; 11 fail as a whole and nothing is appended.
        if (std::size_t{buffer_->length()} + length > limit_) {
            error = JXFCommonErrors::FND_streamWriteError;
            return -1;
        }
        writePos_ += static_cast<int>(length);
        return static_cast<int>(buffer_->append(source, length));
    }

    // What is left to read, not the size of the buffer: 6 after 4 of 10 bytes.
    int lengthImpl(JXFError&) override { return size() - readPos_; }
    int readPositionImpl(JXFError&) override { return readPos_; }
    int writePositionImpl(JXFError&) override { return writePos_; }
    void readSeekImpl(JXFOrigin_ from, int offset, JXFError& error) override { seek(readPos_, from, offset, error); }
    void writeSeekImpl(JXFOrigin_ from, int offset, JXFError& error) override { seek(writePos_, from, offset, error); }
    int hintImpl(Hints hint) override { return hint == HintCanSeek || hint == HintHasLength; }
    void flushImpl(JXFError&) override {}

private:
    // An int like the positions it is compared with. The default limit is the largest int, which
    // keeps writes from growing the buffer beyond what the cast can hold.
    int size() const { return static_cast<int>(buffer_->length()); }

    // Leaves the position alone on failure. Positions from 0 up to and including size() are valid.
    // An offset from the end counts backwards: with 10 bytes, 3 leads to 7 and -1 fails. The
    // 64-bit sum keeps a large offset from overflowing before the range check.
    void seek(int& position, JXFOrigin_ origin, std::int64_t offset, JXFError& error) const {
        std::int64_t wanted = position;
        if (origin == JXFOriginBegin) wanted = offset;
        if (origin == JXFOriginCurrent) wanted += offset;
        if (origin == JXFOriginEnd) wanted = size() - offset;
        if (wanted < 0 || wanted > size())
            error = JXFCommonErrors::FND_streamSeekError;
        else
            position = static_cast<int>(wanted);
    }

    JXFSharedPtr<JXFBuffer<T>> buffer_;
    unsigned limit_;
};

/// Stands in for another stream and tells a second listener how far that has been read or written.
class VKTPProgressWrapperStream : public JXFStream, public virtual JXFEventListener {
public:
    /// The parameter is the position in bytes.
    ///@{
    static const char* const ReadProgressEvent;
    static const char* const WriteProgressEvent;
    ///@}

    /// Is the inner stream's listener for as long as it lives.
    explicit VKTPProgressWrapperStream(JXFSharedPtr<JXFStream> inner);
    ~VKTPProgressWrapperStream() override;

    void setProgressListener(JXFWeakPtr<JXFEventListener> listener) { progressListener_ = std::move(listener); }

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

protected:
    int readImpl(void* buffer, unsigned length, JXFError& error) override;
    int writeImpl(const void* data, unsigned length, JXFError& error) override;
    // Length, positions and seeks are those of inner_. The wrapper keeps no position that could
    // drift from it.
    int lengthImpl(JXFError& error) override { return inner_->length(error); }
    int readPositionImpl(JXFError& error) override { return inner_->readPosition(error); }
    int writePositionImpl(JXFError& error) override { return inner_->writePosition(error); }
    void readSeekImpl(JXFOrigin_ from, int offset, JXFError& error) override { inner_->readSeek(from, offset, error); }
    void writeSeekImpl(JXFOrigin_ from, int offset, JXFError& error) override {
        inner_->writeSeek(from, offset, error);
    }
    int hintImpl(Hints hint) override;
    void flushImpl(JXFError& error) override { inner_->flush(error); }

private:
    // The member pointer lets one method serve both directions, as readPosition and writePosition
    // share this signature.
    void reportProgress(const char* code, int (JXFStream::*position)(JXFError&), int ownCount);

    JXFSharedPtr<JXFStream> inner_;
    // Both listeners are held weakly, so whoever sets one has to keep it alive.
    JXFWeakPtr<JXFEventListener> previousListener_;
    JXFWeakPtr<JXFEventListener> progressListener_;
};
