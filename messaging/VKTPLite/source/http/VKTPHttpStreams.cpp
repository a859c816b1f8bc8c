#include "http/VKTPHttpStreams.h"

#include "jxf/Events/JXFApplication.h"

const char* const VKTPProgressWrapperStream::ReadProgressEvent = "VKTPProgressWrapperStream::ReadProgressEvent";
const char* const VKTPProgressWrapperStream::WriteProgressEvent = "VKTPProgressWrapperStream::WriteProgressEvent";

namespace {

int counted(int count, const JXFError& error, int& total) {
    if (count > 0 && !error.failed()) total += std::min(count, std::numeric_limits<int>::max() - total);
    return count;
}

}  // namespace

VKTPProgressWrapperStream::VKTPProgressWrapperStream(JXFSharedPtr<JXFStream> inner)
    : inner_(std::move(inner)), previousListener_(inner_->listener()) {
    inner_->setListener(this);
}

VKTPProgressWrapperStream::~VKTPProgressWrapperStream() {
    // Queued events can keep this wrapper alive after a newer one has taken the stream over.
    if (inner_->listener() == JXFWeakPtr<JXFEventListener>(this)) inner_->setListener(previousListener_);
}

int VKTPProgressWrapperStream::readImpl(void* buffer, unsigned length, JXFError& error) {
    return counted(inner_->read(buffer, length, error), error, readPos_);
}

int VKTPProgressWrapperStream::writeImpl(const void* data, unsigned length, JXFError& error) {
    return counted(inner_->write(data, length, error), error, writePos_);
}

int VKTPProgressWrapperStream::hintImpl(Hints hint) {
    JXFError ignored;
    return inner_->hint(hint, ignored);
}

void VKTPProgressWrapperStream::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    if (code == ReadEvent) reportProgress(ReadProgressEvent, &JXFStream::readPosition, readPos_);
    if (code == WriteEvent) reportProgress(WriteProgressEvent, &JXFStream::writePosition, writePos_);
    postEvent(code, event->eventData(), event->eventParameter());
}

// Sent at once: one more trip through the queue, and the last progress would arrive behind the transfer's end.
void VKTPProgressWrapperStream::reportProgress(const char* code, int (JXFStream::*position)(JXFError&), int ownCount) {
    JXFError error;
    const int reported = (*inner_.*position)(error);
    const auto bytes = static_cast<unsigned>(error.failed() ? ownCount : reported);
    JXFApplication::sendEvent(progressListener_, jxfMake<JXFEvent>(this, code, nullptr, bytes));
}
