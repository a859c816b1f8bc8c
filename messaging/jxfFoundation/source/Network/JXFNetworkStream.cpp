/*
 * Presents a network connection as a stream: reads and writes go straight to the connection, and
 * its events come back under the stream's own event codes.
 */
#include "jxf/Network/JXFNetworkStream.h"

#include <algorithm>
#include <limits>

namespace {

// A request for 3,000,000,000 bytes is cut to 2,147,483,647, so callers must heed the returned
// count.
int clamped(unsigned length) { return static_cast<int>(std::min<unsigned>(length, std::numeric_limits<int>::max())); }

}  // namespace

JXFNetworkStream::JXFNetworkStream(JXFSharedPtr<JXFNetworkConnection> connection) : connection_(std::move(connection)) {
    connection_->setListener(this);
}

int JXFNetworkStream::readImpl(void* buffer, unsigned length, JXFError& error) {
    const int count = connection_->read(static_cast<char*>(buffer), clamped(length));
    // A negative count becomes a stream error only once an ErrorEvent has been seen.
    if (count < 0 && failed_) error = JXFCommonErrors::FND_streamReadError;
    return count;
}

int JXFNetworkStream::writeImpl(const void* data, unsigned length, JXFError&) {
    return connection_->write(static_cast<const char*>(data), clamped(length));
}

void JXFNetworkStream::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    const auto passOnAs = [&](const char* own) { postEvent(own, event->eventData(), event->eventParameter()); };
    // Codes are compared by address, not by text. A disconnect wakes the reader as well.
    if (code == JXFNetworkConnection::ReadEvent || code == JXFNetworkConnection::DisconnectEvent) {
        passOnAs(ReadEvent);
    } else if (code == JXFNetworkConnection::WriteEvent) {
        passOnAs(WriteEvent);
    } else if (code == JXFNetworkConnection::ErrorEvent) {
        failed_ = true;
        passOnAs(ErrorEvent);
    }
}
