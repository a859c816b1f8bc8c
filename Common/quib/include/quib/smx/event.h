#pragma once

#include <algorithm>
#include <cstddef>
#include <new>

#include "quib/exception.h"

namespace quib::smx {

/// What every event of every machine has. Its id is unique within the machine that handles it.
class event {
public:
    /// Logs "firing event" when `logged` is set; copies never log. `name` must outlive the event.
    event(log_writer log, const char* name, bool logged = true) : name_(name) {
        if (logged && scribo_enabled(SCRIBO_STATUS)) log.status("firing event: %s", name);
    }

    const char* name() const { return name_; }

private:
    const char* name_;
};

/// A string literal as a template argument.
template <std::size_t Size>
struct literal {
    constexpr literal(const char (&source)[Size]) { std::copy_n(source, Size, text); }
    char text[Size];
};

/// The usual base of an event, which leaves the event itself a plain record:
///
///     template <int Id, smx::literal Name>
///     using event = smx::named_event<machine_log, Id, Name>;
///
///     struct ev_register_fail : event<7, "ev_register_fail"> { int cause; };
///
///     queue.post(ev_register_fail{.cause = 3});
template <const log_writer& Log, int Id, literal Name, bool Logged = true>
struct named_event : event {
    static constexpr int id = Id;

    named_event() : event(Log, Name.text, Logged) {}
};

/// In a state's `handles`: takes every event that has neither a transition nor a handler there.
struct any_event {
    static constexpr int id = -2;
};

namespace detail {

/// Every holder of this size or less takes a block of exactly this size, so that a queue can keep the blocks of
/// handled events for its next posts rather than give each back to the heap. With the heap's own header a block
/// takes 128 bytes, the most that the C library keeps in its quick lists when it gets one back.
inline constexpr std::size_t recycled_block_size = 120;

/// An event as it lies in a queue.
struct event_holder_base {
    event_holder_base(int event_id, const event& held_event, bool fits_block)
        : id(event_id), recyclable(fits_block), held(held_event) {}
    virtual ~event_holder_base() = default;

    const int id;
    const bool recyclable;  ///< it lies in a block of `recycled_block_size` bytes
    const event& held;
    event_holder_base* next = nullptr;
};

template <class Event>
struct event_copy {
    Event copy;
};

template <class Event>
struct event_holder final : private event_copy<Event>, event_holder_base {
    explicit event_holder(Event&& source)
        : event_copy<Event>{std::move(source)}, event_holder_base(Event::id, this->copy, recyclable_type()) {}

    static constexpr bool recyclable_type() {
        return sizeof(event_holder) <= recycled_block_size && alignof(event_holder) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    }

    static void* operator new(std::size_t size) {
        if constexpr (alignof(event_holder) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            return ::operator new(size, std::align_val_t(alignof(event_holder)));
        else
            return ::operator new(std::max(size, recycled_block_size));
    }
    static void operator delete(void* block) {
        if constexpr (alignof(event_holder) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(block, std::align_val_t(alignof(event_holder)));
        else
            ::operator delete(block);
    }
};

}  // namespace detail
}  // namespace quib::smx
