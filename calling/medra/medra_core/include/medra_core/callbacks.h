#pragma once

#include "medra/events.h"
#include "medra_core/snapshot_list.h"

#include <exception>
#include <type_traits>

namespace medra {

/// A fresh handle. Each engine defines this over a range of its own, which keeps handles unique in the process.
medra_handle next_handle();

/// Runs `action`, turning an exception into the failure value of its result: false, 0 or nothing.
template <class Action>
auto guarded(Action&& action) noexcept -> std::invoke_result_t<Action> {
    try {
        return action();
    } catch (const std::exception&) {
        return std::invoke_result_t<Action>();
    }
}

class callback_list {
public:
    medra_handle add(medra_callback function, void* user) {
        if (function == nullptr) return 0;
        const medra_handle id = next_handle();
        entries_.add(std::make_shared<entry>(entry{id, function, user}));
        return id;
    }

    bool remove(medra_handle id) {
        const auto removed = entries_.remove(id);
        if (removed) removed->function = nullptr;  // A walk that is under way still holds it.
        return removed != nullptr;
    }

    void clear() {
        entries_.for_each([this](const entry& each) { remove(each.handle); });
    }

    void notify(int code, medra_event& record) const {
        entries_.for_each([&](const entry& each) {
            if (each.function != nullptr) guarded([&] { each.function(code, &record, each.user); });
        });
    }
    void notify(int code, medra_event&& record) const { notify(code, record); }

private:
    struct entry {
        medra_handle handle;
        medra_callback function;
        void* user;

        medra_handle id() const { return handle; }
    };

    snapshot_list<entry> entries_;
};

}  // namespace medra
