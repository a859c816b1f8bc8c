#pragma once

#include <vector>

#include "jxf/IO/JXFStream.h"

/// Copies everything that one stream yields into another, driven by the events of both. It is used once, on the
/// thread of its run loop: set its listener, call `setStreams` and `dump`, and unless that leaves an error, wait for
/// exactly one of the two events.
class JXF_API JXFStreamDumper : public virtual JXFEventListener, public virtual JXFEventEmitter {
public:
    static const char* const CompleteEvent;
    static const char* const FailureEvent;

    /// With `twoWay` it also copies backwards, and is complete as soon as either stream has ended.
    explicit JXFStreamDumper(bool twoWay = false) : twoWay_(twoWay) {}

    /// Keeps both streams and becomes their listener.
    void setStreams(JXFSharedPtr<JXFStream> source, JXFSharedPtr<JXFStream> destination, JXFError& error);
    /// Copies one block now; the rest follows from events. A failure here is reported only through `error`.
    void dump(JXFError& error);

protected:
    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    /// The most that one direction reads ahead of what it could write.
    static constexpr std::size_t s_maxBufferedData = 65536;

    struct Direction {
        JXFSharedPtr<JXFStream> from;
        JXFSharedPtr<JXFStream> to;
        /// Holds the bytes from `written` to `filled` that were read and not yet written.
        std::vector<char> block;
        std::size_t written = 0;
        std::size_t filled = 0;
        bool ended = false;

        std::size_t pending() const { return filled - written; }
    };

    static int tryRead(Direction& direction, JXFError& error);
    static void tryWrite(Direction& direction, JXFError& error);
    static void onReadable(Direction& direction, JXFError& error);
    static void onWriteable(Direction& direction, JXFError& error);
    void completeCheck();

    const bool twoWay_;
    Direction forward_;
    Direction backward_;
    bool completed_ = false;
};
