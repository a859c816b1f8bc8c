#pragma once

#include "jxf/Events/JXFEvent.h"
#include "jxf/JXFError.h"
#include "jxf/Threads/JXFMutex.h"

/// Where a seek's offset, which is never negative, is measured from.
enum JXFOrigin_ : int {
    JXFOriginBegin,    ///< forward from the start
    JXFOriginCurrent,  ///< forward from the current position
    JXFOriginEnd       ///< backward from the end
};

/// A stream of bytes that announces its readiness by posting events to its listener.
///
/// Any thread may call it; calls are serialised. With `error` already set an operation does nothing and gives -1.
/// What a stream cannot do gives `FND_streamUnsupportedOperation`.
class JXF_API JXFStream : public virtual JXFEventEmitter {
public:
    /// There is something to read, or the end has come.
    static const char* const ReadEvent;
    /// The stream accepts more data.
    static const char* const WriteEvent;
    static const char* const ErrorEvent;

    /// Questions for `hint`.
    enum Hints : int { HintCanSeek, HintHasLength };

    /// The number of bytes read, 0 when there are none at the moment, or -1 at the end (which is no error).
    int read(void* buffer, unsigned length, JXFError& error);
    int readPosition(JXFError& error);
    void readSeek(JXFOrigin_ origin, int offset, JXFError& error);
    int length(JXFError& error);

    /// The number of bytes taken, which may be fewer than `length`, or -1 when the stream is closed.
    int write(const void* data, unsigned length, JXFError& error);
    int writePosition(JXFError& error);
    void writeSeek(JXFOrigin_ origin, int offset, JXFError& error);
    void flush(JXFError& error);

    /// 1 when the stream knows the answer to be yes, else 0.
    int hint(Hints hint, JXFError& error);

protected:
    JXFStream() = default;
    /// A copy has the positions and the listener of the original, and a lock of its own.
    JXFStream(const JXFStream& other);
    JXFStream& operator=(const JXFStream& other);

    JXFSharedPtr<JXFMutex> mutex() const { return mutex_; }

    // Called with the error clear and, except for `hintImpl`, with the stream locked.
    virtual int readPositionImpl(JXFError& error);
    virtual void readSeekImpl(JXFOrigin_ origin, int offset, JXFError& error);
    virtual int readImpl(void* buffer, unsigned length, JXFError& error);
    virtual int lengthImpl(JXFError& error);
    virtual int hintImpl(Hints hint);
    virtual int writePositionImpl(JXFError& error);
    virtual void writeSeekImpl(JXFOrigin_ origin, int offset, JXFError& error);
    virtual int writeImpl(const void* data, unsigned length, JXFError& error);
    virtual void flushImpl(JXFError& error);

    // Kept here for subclasses; this class does not use them.
    int readPos_ = 0;
    int writePos_ = 0;

private:
    template <class Hook>
    int callLocked(const JXFError& error, Hook hook);

    JXFSharedPtr<JXFMutex> mutex_ = jxfMake<JXFMutex>();
};
