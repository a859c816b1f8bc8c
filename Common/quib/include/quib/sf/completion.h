#pragma once

#include <atomic>
#include <memory>

#include "quib/smx/event.h"
#include "quib/sys/event.h"

namespace quib::sf {

class service;

/// The waiting side of a synchronous request.
class complete_event {
public:
    /// True when the request was completed in time, whatever its result. It pumps a service that has no thread.
    bool wait(service& handler, sys::milliseconds timeout = sys::infinite);
    bool result() const { return result_; }

private:
    friend class completion;
    void complete(bool result);

    std::atomic_flag completed_;
    std::atomic<bool> result_ = false;
    sys::event signal_{sys::event::manual_reset};
};

/// The handling side, carried by the request event as its member `completion`. Copies share it. When the last one
/// goes without having been completed, the request completes with false, so a dropped request never blocks anyone.
class completion {
public:
    completion();

    /// Only the first call counts.
    void complete(bool result) const;
    std::shared_ptr<complete_event> waiting_side() const;

private:
    struct promise;
    std::shared_ptr<promise> promise_;
};

/// Completes a request when its handler ends: with true after `succeed`, else (also by an exception) with false.
class completion_guard {
public:
    explicit completion_guard(const completion& request) : request_(request) {}
    completion_guard(const completion_guard&) = delete;
    completion_guard& operator=(const completion_guard&) = delete;
    ~completion_guard() { request_.complete(result_); }

    void succeed() { result_ = true; }

private:
    const completion& request_;
    bool result_ = false;
};

/// Hands an `Event` to a machine under its id, with a completion that the poster may wait for or ignore.
template <class Event>
struct synch_event_ptr : smx::event {
    static constexpr int id = Event::id;

    explicit synch_event_ptr(Event owned) : smx::event(owned), pointer(std::make_shared<Event>(std::move(owned))) {}
    const Event& operator*() const { return *pointer; }
    const Event* operator->() const { return pointer.get(); }

    std::shared_ptr<const Event> pointer;
    sf::completion completion;
};

}  // namespace quib::sf
