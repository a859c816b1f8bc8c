#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <utility>

#include "quib/exception.h"
#include "quib/sys/mutex.h"

namespace quib {

/// Names one registration. 0 is none.
using callback_cookie = std::uintptr_t;

template <class Function>
struct cbitem {
    Function function;
    void* user_data;

    bool operator==(const cbitem&) const = default;
};

/// Callbacks whose last parameter is their user data, for use on one thread.
template <class Function>
class st_callback_list {
public:
    callback_cookie add(Function function, void* user_data) {
        items_.push_back({function, user_data});
        return cookie_of(items_.back());
    }

    /// An unknown cookie is ignored.
    void remove(callback_cookie cookie) {
        items_.remove_if([&](const item& each) { return cookie_of(each) == cookie; });
    }

    /// Removes the first registration that has both.
    void remove(Function function, void* user_data) {
        const auto found = std::find(items_.begin(), items_.end(), item{function, user_data});
        if (found != items_.end()) items_.erase(found);
    }

    /// Calls each one, in the order of registration.
    template <class... Arguments>
    void fire(Arguments... arguments) const {
        for (const item& each : items_) each.function(arguments..., each.user_data);
    }

private:
    using item = cbitem<Function>;
    static callback_cookie cookie_of(const item& each) { return reinterpret_cast<callback_cookie>(&each); }

    std::list<item> items_;
};

/// The same for any thread. A change waits for a firing to end, and raises when it comes from inside one.
template <class Function>
class callback_list {
public:
    callback_cookie add(Function function, void* user_data) {
        const sys::scoped_lock lock(mutex_);
        if (firing_) error_site().raise("add() side effect");
        return list_.add(function, user_data);
    }

    template <class... Registration>
    void remove(Registration... registration) {
        const sys::scoped_lock lock(mutex_);
        if (firing_) error_site().raise("remove() side effect");
        list_.remove(registration...);
    }

    template <class... Arguments>
    void fire(Arguments... arguments) {
        const sys::scoped_lock lock(mutex_);
        const struct restore {
            bool& flag;
            bool before;
            ~restore() { flag = before; }
        } afterwards{firing_, std::exchange(firing_, true)};
        list_.fire(arguments...);
    }

private:
    sys::mutex mutex_;
    bool firing_ = false;
    st_callback_list<Function> list_;
};

}  // namespace quib
