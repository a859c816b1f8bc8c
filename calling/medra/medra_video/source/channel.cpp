/*
 * Keeps the list of channels and drives each one from a clock thread. The engine's lock guards the
 * list and the user count, a channel's own lock its pins and state. Channels are closed after the
 * engine's lock is released, because a callback that holds a channel's lock may call in and need
 * the engine's. While the graph runs, a tick lets the pins collect and then deliver, and returns
 * the time of the next tick.
 */
#include "channel.h"

#include <atomic>
#include <utility>

medra_handle medra::next_handle() {
    static std::atomic<medra_handle> next{2};  // The even numbers; the audio engine has the odd ones.
    return next.fetch_add(2);
}

namespace medra::video_engine {
namespace {

/// Bounds the wait for a pin that has just started, or for a picture whose last packet is not marked.
constexpr std::chrono::milliseconds longest_sleep{50};

std::mutex engine_mutex;
int users = 0;
// Never destroyed: an application may exit while a call is running.
auto& channels = *new snapshot_list<channel>;

std::shared_ptr<const devar::camera> camera_behind(const void* handle) {
    return handle != nullptr ? static_cast<const devar::camera_handle*>(handle)->device : nullptr;
}

}  // namespace

void channel::add_user() {
    const std::lock_guard lock(engine_mutex);
    ++users;
}

void channel::remove_user() {
    std::unique_lock lock(engine_mutex);
    if (users == 0 || --users > 0) return;
    const auto left_behind = std::exchange(channels, {});
    lock.unlock();
    left_behind.for_each([](channel& each) { each.close(); });
}

medra_handle channel::create(const medra_video_channel_info& info) {
    const auto created = std::make_shared<channel>(info);
    // Not in the constructor, where weak_from_this has no shared owner yet.
    created->create_clock();
    const std::lock_guard lock(engine_mutex);
    // Checked under the lock that also guards the adding, so no channel joins the list after the
    // last user has gone.
    if (users == 0) return 0;
    channels.add(created);
    return created->id();
}

void channel::release(medra_handle id) {
    std::unique_lock lock(engine_mutex);
    const auto removed = channels.remove(id);
    lock.unlock();
    if (removed) removed->close();
}

std::shared_ptr<channel> channel::find(medra_handle id) {
    const std::lock_guard lock(engine_mutex);
    return channels.find(id);
}

channel::channel(const medra_video_channel_info& info)
    : camera_(info.capture.kind == medra_given_device ? camera_behind(info.capture.handle) : nullptr) {}

std::shared_ptr<const devar::camera> channel::camera(const void* handle) const {
    return handle != nullptr ? camera_behind(handle) : camera_;
}

void channel::create_clock() {
    // The channel owns the clock, so a strong pointer here would keep both alive for ever.
    clock_ = std::make_unique<ticker>("medra_video", [weak = weak_from_this()](time_point) {
        const auto self = weak.lock();
        return self ? self->tick() : time_point();
    });
    wake_ = clock_->waker();
}

bool channel::set_started(bool started) {
    started_ = started && !closed_;
    return started ? started_ : set_graph_started(false);
}

bool channel::set_graph_started(bool started) {
    if (started && !started_) return false;
    // Time during which the graph stood still must not count towards the timers.
    counted_until_ = ticker::clock::now();
    graph_started_ = started;
    if (clock_) clock_->set_active(started);
    return true;
}

void channel::close() {
    std::unique_ptr<ticker> clock;  // Its thread may be waiting for the lock, so it is joined after that is released.
    const std::lock_guard lock(mutex_);
    // A caller that found the channel before its removal may get the lock later; this keeps it
    // from starting the channel again.
    closed_ = true;
    set_started(false);
    state_.listeners.clear();
    pins_.for_each([](pin& each) { each.stop(); });
    clock = std::move(clock_);
}

time_point channel::tick() {
    const std::lock_guard lock(mutex_);
    state_.captured.fresh = state_.received.fresh = false;
    state_.now = ticker::clock::now();
    state_.next_tick = state_.now + longest_sleep;
    const auto elapsed = std::chrono::floor<std::chrono::milliseconds>(state_.now - counted_until_);
    // Only whole milliseconds are moved on: of 40.7 ms, 40 are counted and 0.7 stay for the next
    // tick, so rounding errors do not add up.
    counted_until_ += elapsed;
    state_.rates_due = rate_timer_.due_after(elapsed);
    state_.report_due = report_timer_.due_after(elapsed);
    if (state_.report_due) state_.session.close_interval();
    for (const auto step : {&pin::collect, &pin::deliver}) {
        pins_.for_each([&](pin& each) {
            // Tested anew for each pin, as a callback may stop the graph or a pin midway; an
            // exception ends only that pin's step.
            if (graph_started_ && each.started()) guarded([&] { (each.*step)(state_); });
        });
    }
    return state_.next_tick;
}

}  // namespace medra::video_engine
