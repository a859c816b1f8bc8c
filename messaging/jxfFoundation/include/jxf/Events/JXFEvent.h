#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "jxf/JXFObject.h"

class JXFEventEmitter;

/// A code and a number. The code is a pointer to a constant: it is never copied, and receivers compare its *address*.
class JXF_API JXFEventBase : public virtual JXFObject {
public:
    explicit JXFEventBase(const char* code = nullptr, unsigned parameter = 0) : code_(code), parameter_(parameter) {}

    /// May be null.
    const char* eventCode() const { return code_; }
    void setEventCode(const char* code) { code_ = code; }
    unsigned eventParameter() const { return parameter_; }

private:
    const char* code_;
    unsigned parameter_;
};

/// What an emitter tells its listener.
class JXF_API JXFEvent : public JXFEventBase {
public:
    JXFEvent() = default;
    JXFEvent(JXFWeakPtr<JXFEventEmitter> source, const char* code, JXFSharedPtr<JXFObject> data = nullptr,
             unsigned parameter = 0)
        : JXFEventBase(code, parameter), source_(std::move(source)), data_(std::move(data)) {}

    JXFWeakPtr<JXFEventEmitter> eventSource() const { return source_; }
    void setEventSource(JXFWeakPtr<JXFEventEmitter> source) { source_ = std::move(source); }
    /// Empty when the event carries nothing.
    JXFSharedPtr<JXFObject> eventData() const { return data_; }

    using JXFObject::toString;
    const char* toString(int detail) const override;

    // Events are mostly made on one thread and destroyed on another; their blocks are kept for later events.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

private:
    JXFWeakPtr<JXFEventEmitter> source_;
    JXFSharedPtr<JXFObject> data_;
};

/// Carries a plain value, such as a `JXFError`, as the data of an event.
template <class T>
class JXFEventDataHolder : public virtual JXFObject {
public:
    explicit JXFEventDataHolder(T data) : data_(std::move(data)) {}

    const T& data() const { return data_; }

private:
    T data_;
};

/// Receives events. It belongs to the named run loop on whose thread it was made, and otherwise to the main run loop;
/// posted events reach it on that loop's thread, one at a time and in order.
class JXF_API JXFEventListener : public virtual JXFObject {
public:
    /// Calls `processEvent` if the listener is listening.
    void receiveEvent(JXFSharedPtr<JXFEvent> event);

    /// Any thread. The setting counts at the moment of delivery; events that arrive while it is off are lost.
    void setIsListening(bool listening) { listening_ = listening; }
    bool isListening() const { return listening_; }

    /// The thread of the listener's run loop; 0 stands for the main run loop.
    std::int64_t threadId() const { return threadId_; }

    virtual void processEvent(JXFSharedPtr<JXFEvent> event) = 0;

protected:
    JXFEventListener();
    /// The copy belongs to the run loop of the thread that makes it.
    JXFEventListener(const JXFEventListener& other);
    /// Moves this listener to the other's run loop.
    JXFEventListener& operator=(const JXFEventListener& other);

private:
    std::atomic<bool> listening_{true};
    std::atomic<std::int64_t> threadId_;
};

/// Tells one listener, which it does not keep alive, what happens. Every operation may be called from any thread.
class JXF_API JXFEventEmitter : public virtual JXFObject {
public:
    JXFEventEmitter();
    JXFEventEmitter(const JXFEventEmitter& other);
    ~JXFEventEmitter() override;
    JXFEventEmitter& operator=(const JXFEventEmitter& other);

    /// Events go to whoever is the listener when they are delivered, also those posted earlier.
    void setListener(JXFWeakPtr<JXFEventListener> listener);
    JXFWeakPtr<JXFEventListener> listener() const;

    /// The thread of the run loop on which the emitter was made; 0 stands for the main run loop.
    std::int64_t threadId() const { return threadId_; }

protected:
    // Posting queues the event on the listener's run loop and keeps an owned emitter alive until it is handled. The
    // result is false when the event was dropped, because that loop has ended or the application is stopped.
    bool postEvent(JXFSharedPtr<JXFEvent> event);
    bool postEvent(const char* code, JXFSharedPtr<JXFObject> data = nullptr, unsigned parameter = 0);
    /// Posts to `target` in place of the listener.
    bool postEvent(JXFWeakPtr<JXFEventListener> target, const char* code, JXFSharedPtr<JXFObject> data = nullptr,
                   unsigned parameter = 0);

    // Sending calls the listener at once, on the calling thread.
    void sendEvent(const char* code, JXFSharedPtr<JXFObject> data = nullptr, unsigned parameter = 0);
    /// Passes on a copy of `event` that names this emitter as its source.
    void sendEvent(const JXFSharedPtr<JXFEvent>& event);

private:
    friend class JXFApplication;
    friend class JXFRunLoop;

    JXFSharedPtr<JXFEventListener> lockListener() const;
    /// Counts the changes of listener, so that a run loop can keep the listener it found while it stays the same.
    std::uint32_t listenerChanges() const { return listenerChanges_.load(std::memory_order_acquire); }
    /// The thread of the listener's run loop, or of this emitter's when there is no listener.
    std::int64_t targetThreadId() const;

    mutable JXFSpinLock listenerLock_;
    std::atomic<std::uint32_t> listenerChanges_{0};  // changed only with the lock held
    JXFWeakPtr<JXFEventListener> listener_;
    std::atomic<std::int64_t> threadId_;
    std::atomic<bool> sharesRunLoopWithListener_{true};
};
