#include "jxf/IO/JXFStreamDumper.h"

#include <algorithm>
#include <cstring>

#include "Events/JXFCoreLog.h"

const char* const JXFStreamDumper::CompleteEvent = "JXFStreamDumper::CompleteEvent";
const char* const JXFStreamDumper::FailureEvent = "JXFStreamDumper::FailureEvent";

namespace {

constinit JXFNamedLogger logger{"StreamDumper"};

bool comesFrom(const JXFEvent& event, const JXFSharedPtr<JXFStream>& stream) {
    return stream && event.eventSource() == JXFWeakPtr<JXFEventEmitter>(stream);
}

}  // namespace

void JXFStreamDumper::setStreams(JXFSharedPtr<JXFStream> source, JXFSharedPtr<JXFStream> destination, JXFError& error) {
    if (error.failed()) return;
    if (!source || !destination) {
        error = JXFCommonErrors::FND_commonInvalidParameter;
        return;
    }
    forward_ = {source, destination, std::vector<char>(s_maxBufferedData)};
    if (twoWay_) backward_ = {destination, source, std::vector<char>(s_maxBufferedData)};
    source->setListener(this);
    destination->setListener(this);
}

void JXFStreamDumper::dump(JXFError& error) {
    if (error.failed() || completed_) return;
    if (!forward_.from) {
        error = JXFCommonErrors::FND_commonInvalidParameter;
        return;
    }
    JXF_LOG_DEBUG(logger, "dumping");
    onReadable(forward_, error);
    if (twoWay_) onReadable(backward_, error);
    if (error.failed()) completed_ = true;
    completeCheck();
}

void JXFStreamDumper::processEvent(JXFSharedPtr<JXFEvent> event) {
    JXF_LOG_DEBUG(logger, "got event %s", jxfPrintableCode(*event));
    if (completed_) return;

    const char* code = event->eventCode();
    JXFError error =
        code == JXFStream::ErrorEvent ? JXFCommonErrors::FND_commonUnknownError : JXFCommonErrors::FND_none;
    for (Direction* direction : {&forward_, &backward_}) {
        if (code == JXFStream::ReadEvent && comesFrom(*event, direction->from)) onReadable(*direction, error);
        if (code == JXFStream::WriteEvent && comesFrom(*event, direction->to)) onWriteable(*direction, error);
    }
    if (error.failed()) {
        completed_ = true;
        postEvent(FailureEvent);
    }
    completeCheck();
}

void JXFStreamDumper::onReadable(Direction& direction, JXFError& error) {
    const bool atEnd = tryRead(direction, error) < 0;
    tryWrite(direction, error);
    direction.ended = atEnd && direction.pending() == 0;
}

void JXFStreamDumper::onWriteable(Direction& direction, JXFError& error) {
    tryWrite(direction, error);
    const int count = tryRead(direction, error);
    // No further event may come for these bytes.
    if (count > 0) tryWrite(direction, error);
    direction.ended = count < 0 && direction.pending() == 0;
}

int JXFStreamDumper::tryRead(Direction& direction, JXFError& error) {
    if (error.failed()) return -1;
    if (direction.pending() >= s_maxBufferedData) return 0;

    char* block = direction.block.data();
    std::memmove(block, block + direction.written, direction.pending());
    direction.filled -= std::exchange(direction.written, 0);

    const std::size_t room = s_maxBufferedData - direction.filled;
    const int count = direction.from->read(block + direction.filled, static_cast<unsigned>(room), error);
    if (count > 0) direction.filled += std::min(static_cast<std::size_t>(count), room);
    JXF_LOG_DEBUG(logger, "read %d from %p", count, static_cast<void*>(direction.from.get()));
    return count;
}

void JXFStreamDumper::tryWrite(Direction& direction, JXFError& error) {
    if (error.failed() || direction.pending() == 0) return;
    const int count = direction.to->write(direction.block.data() + direction.written,
                                          static_cast<unsigned>(direction.pending()), error);
    if (count > 0) direction.written += std::min(static_cast<std::size_t>(count), direction.pending());
    // A closed stream refuses the bytes without calling that an error.
    if (count < 0 && !error.failed()) error = JXFCommonErrors::FND_streamWriteError;
    JXF_LOG_DEBUG(logger, "wrote %d to %p", count, static_cast<void*>(direction.to.get()));
}

void JXFStreamDumper::completeCheck() {
    if (completed_ || (!forward_.ended && !backward_.ended)) return;
    completed_ = true;
    postEvent(CompleteEvent);
}
