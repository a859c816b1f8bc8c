#include "jxf/Events/JXFEvent.h"

#include <mutex>
#include <string>

#include "Events/JXFCoreLog.h"
#include "Events/JXFRunLoopRegistry.h"
#include "JXFBlockPool.h"
#include "jxf/Events/JXFApplication.h"

namespace {

using EventBlocks = JXFBlockPool<sizeof(JXFEvent)>;

/// Set once an assignment has changed some listener's run loop, which its emitters cannot be told.
std::atomic<bool> anyListenerHasMoved{false};

std::int64_t threadIdOf(const JXFWeakPtr<JXFEventListener>& listener, std::int64_t whenGone) {
    // Not `lock`: a posting thread must never become the listener's last owner and run its destructor.
    return listener.peek([](const JXFEventListener& alive) { return alive.threadId(); }, whenGone);
}

}  // namespace

const char* JXFEvent::toString(int detail) const {
    if (detail == 0) return JXFObject::toString(0);
    const auto source = source_.lock();
    std::string text = JXFObject::toString(detail);
    text.append("\n\teventCode: ").append(jxfPrintableCode(*this));
    text.append("\n\teventParameter: ").append(std::to_string(eventParameter()));
    text.append("\n\teventData: ").append(data_ ? data_->toString(detail) : "NULL");
    text.append("\n\teventSource: ").append(source ? source->toString(detail) : "invalid weak ptr");
    setStringRepresentation(text.c_str());
    return stringRepresentation();
}

void* JXFEvent::operator new(std::size_t size) {
    return size == sizeof(JXFEvent) ? EventBlocks::allocate() : ::operator new(size);
}

void JXFEvent::operator delete(void* block, std::size_t size) noexcept {
    if (size == sizeof(JXFEvent))
        EventBlocks::release(block);
    else
        ::operator delete(block);
}

JXFEventListener::JXFEventListener() : threadId_(JXFRunLoopRegistry::getPumpThreadId()) {}

JXFEventListener::JXFEventListener(const JXFEventListener& other)
    : JXFObject(other), listening_(other.isListening()), threadId_(JXFRunLoopRegistry::getPumpThreadId()) {}

JXFEventListener& JXFEventListener::operator=(const JXFEventListener& other) {
    listening_ = other.isListening();
    if (threadId_.exchange(other.threadId()) != other.threadId()) anyListenerHasMoved = true;
    return *this;
}

void JXFEventListener::receiveEvent(JXFSharedPtr<JXFEvent> event) {
    if (listening_) processEvent(std::move(event));
}

JXFEventEmitter::JXFEventEmitter() : threadId_(JXFRunLoopRegistry::getPumpThreadId()) {}

JXFEventEmitter::JXFEventEmitter(const JXFEventEmitter& other) : JXFObject(other), threadId_(other.threadId()) {
    setListener(other.listener());
}

JXFEventEmitter::~JXFEventEmitter() {
    // A run loop reads the listener of an emitter that no pointer owns through a weak pointer, which must find it gone
    // before the listener goes.
    if (!isAdopted()) cutLifeline();
}

JXFEventEmitter& JXFEventEmitter::operator=(const JXFEventEmitter& other) {
    threadId_ = other.threadId();
    setListener(other.listener());
    return *this;
}

void JXFEventEmitter::setListener(JXFWeakPtr<JXFEventListener> listener) {
    const std::lock_guard lock(listenerLock_);
    std::swap(listener_, listener);
    listenerChanges_.fetch_add(1, std::memory_order_release);
    sharesRunLoopWithListener_ = threadIdOf(listener_, threadId()) == threadId();
}

JXFWeakPtr<JXFEventListener> JXFEventEmitter::listener() const {
    const std::lock_guard lock(listenerLock_);
    return listener_;
}

JXFSharedPtr<JXFEventListener> JXFEventEmitter::lockListener() const {
    const std::lock_guard lock(listenerLock_);
    return listener_.lock();
}

std::int64_t JXFEventEmitter::targetThreadId() const {
    // Then it does not matter whether the listener still lives, and posting need not contend with its delivery.
    if (sharesRunLoopWithListener_ && !anyListenerHasMoved) return threadId();
    const std::lock_guard lock(listenerLock_);
    return threadIdOf(listener_, threadId());
}

bool JXFEventEmitter::postEvent(JXFSharedPtr<JXFEvent> event) {
    if (auto self = jxfRetain(this)) return JXFApplication::postEvent(std::move(self), std::move(event));
    // A last word from a destructor: the queue cannot hold on to this emitter any more.
    return JXFApplication::postEvent(listener(), std::move(event));
}

bool JXFEventEmitter::postEvent(const char* code, JXFSharedPtr<JXFObject> data, unsigned parameter) {
    return postEvent(jxfMake<JXFEvent>(this, code, std::move(data), parameter));
}

bool JXFEventEmitter::postEvent(JXFWeakPtr<JXFEventListener> target, const char* code, JXFSharedPtr<JXFObject> data,
                                unsigned parameter) {
    return JXFApplication::postEvent(std::move(target), jxfMake<JXFEvent>(this, code, std::move(data), parameter));
}

void JXFEventEmitter::sendEvent(const char* code, JXFSharedPtr<JXFObject> data, unsigned parameter) {
    auto event = jxfMake<JXFEvent>(this, code, std::move(data), parameter);
    if (const auto self = jxfRetain(this)) {
        JXFApplication::sendEvent(self, std::move(event));
    } else {
        JXFApplication::sendEvent(listener(), std::move(event));
    }
}

void JXFEventEmitter::sendEvent(const JXFSharedPtr<JXFEvent>& event) {
    if (event) sendEvent(event->eventCode(), event->eventData(), event->eventParameter());
}
