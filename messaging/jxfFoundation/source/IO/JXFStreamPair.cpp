#include <algorithm>
#include <deque>
#include <memory>

#include "jxf/IO/JXFStandardStreams.h"

namespace {

class JXFStreamPairImpl;

/// What the two ends share. They own it, and it knows them only weakly.
struct JXFStreamPairManager {
    struct Side {
        JXFWeakPtr<JXFStreamPairImpl> end;
        /// Written by the other end and not yet read.
        std::deque<unsigned char> inbox;
        /// A `ReadEvent` is on its way, so further writes need not post one.
        bool readablePosted = false;
    };

    JXFMutex mutex;
    Side first;
    Side second;
};

class JXFStreamPairImpl : public JXFStream {
public:
    using Side = JXFStreamPairManager::Side;

    JXFStreamPairImpl(std::shared_ptr<JXFStreamPairManager> manager, Side& own, Side& peer)
        : manager_(std::move(manager)), own_(own), peer_(peer) {
        own_.end = this;
    }

    ~JXFStreamPairImpl() override { endClosed(); }

protected:
    int readImpl(void* buffer, unsigned length, JXFError&) override {
        const JXFMutex::JXFLock lock(manager_->mutex);
        const bool peerIsGone = peer_.end.expired();
        own_.readablePosted = false;
        if (own_.inbox.empty()) return peerIsGone ? -1 : 0;

        const auto count = static_cast<int>(std::min<std::size_t>(buffer ? length : 0, own_.inbox.size()));
        std::copy_n(own_.inbox.begin(), count, static_cast<unsigned char*>(buffer));
        own_.inbox.erase(own_.inbox.begin(), own_.inbox.begin() + count);
        if (count > 0 && (!own_.inbox.empty() || peerIsGone)) announceReadable();
        return count;
    }

    int writeImpl(const void* data, unsigned length, JXFError&) override {
        const JXFMutex::JXFLock lock(manager_->mutex);
        const auto peer = peer_.end.lock();
        if (!peer) return -1;
        if (!data) return 0;

        const auto* bytes = static_cast<const unsigned char*>(data);
        peer_.inbox.insert(peer_.inbox.end(), bytes, bytes + length);
        peer->announceReadable();
        postEvent(WriteEvent);
        return static_cast<int>(length);
    }

private:
    void announceReadable() {
        if (!std::exchange(own_.readablePosted, true)) postEvent(ReadEvent);
    }

    void endClosed() {
        const JXFMutex::JXFLock lock(manager_->mutex);
        if (const auto peer = peer_.end.lock()) peer->announceReadable();
    }

    std::shared_ptr<JXFStreamPairManager> manager_;
    Side& own_;
    Side& peer_;
};

}  // namespace

void JXFStreamPair::pair(JXFSharedPtr<JXFStream>& first, JXFSharedPtr<JXFStream>& second) {
    const auto manager = std::make_shared<JXFStreamPairManager>();
    first = jxfMake<JXFStreamPairImpl>(manager, manager->first, manager->second);
    second = jxfMake<JXFStreamPairImpl>(manager, manager->second, manager->first);
}
