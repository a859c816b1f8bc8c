#include "engine.h"

#include "medra/audio_clock.h"

#include <atomic>

medra_handle medra::next_handle() {
    static std::atomic<medra_handle> next{1};  // The odd numbers; the video engine has the even ones.
    return next.fetch_add(2);
}

namespace medra::audio_engine {

engine& engine::instance() {
    // Never destroyed: an application may exit while a call is running.
    static engine& only = *new engine;
    return only;
}

void engine::add_user() {
    const std::lock_guard counting(users_mutex_);
    if (users_ == 0) {
        const std::lock_guard lock(mutex_);
        clock_ = std::make_unique<ticker>("medra_audio", [this](auto due) { return on_clock(due); });
    }
    ++users_;
}

void engine::remove_user() {
    const std::lock_guard counting(users_mutex_);
    if (users_ == 0 || --users_ > 0) return;
    std::unique_ptr<ticker> clock;  // Its thread may be waiting for the lock, so it is joined after that is released.
    const std::lock_guard lock(mutex_);
    clock = std::move(clock_);
    channels_.for_each([this](const channel& left_behind) { remove(left_behind.id()); });
}

medra_handle engine::add(std::shared_ptr<channel> created) {
    const std::lock_guard lock(mutex_);
    if (!clock_) return 0;
    channels_.add(created);
    return created->id();
}

void engine::remove(medra_handle id) {
    with_channel(id, [&](channel& found) {
        found.close();
        return channels_.remove(id) != nullptr;
    });
}

std::shared_ptr<channel> engine::find(medra_handle id) {
    const std::lock_guard lock(mutex_);
    return channels_.find(id);
}

void engine::set_manual_clock(bool manual) {
    const std::lock_guard lock(mutex_);
    manual_clock_ = manual;
    update_clock();
}

void engine::update_clock() {
    const auto all = channels_.snapshot();
    const bool active = !manual_clock_ && std::ranges::any_of(*all, &channel::started);
    if (clock_) clock_->set_active(active);
}

ticker::clock::time_point engine::on_clock(ticker::clock::time_point due) {
    // Frames that are missed are made up for, but not after a stall as long as this, such as a suspended machine.
    constexpr std::chrono::milliseconds longest_catch_up{200};

    const std::lock_guard lock(mutex_);
    if (!manual_clock_) run_frame();
    const auto now = ticker::clock::now();
    return (now - due > longest_catch_up ? now : due) + frame_time;
}

void engine::run_frame() {
    const std::lock_guard lock(mutex_);
    const auto all = channels_.snapshot();
    const auto for_each_started = [&all](auto&& step) {
        for (const auto& each : *all) {
            if (each->started()) guarded([&] { step(*each); });
        }
    };
    ++tick_;
    mix conference;
    for_each_started([&](channel& each) { each.collect(tick_, conference); });
    for_each_started([&](channel& each) { each.deliver(conference); });
    for_each_started([](channel& each) { each.flush(); });
}

manual_clock::manual_clock() { engine::instance().set_manual_clock(true); }

manual_clock::~manual_clock() { engine::instance().set_manual_clock(false); }

void manual_clock::advance(std::chrono::milliseconds time) {
    for (; time >= frame_time; time -= frame_time) engine::instance().run_frame();
}

}  // namespace medra::audio_engine
