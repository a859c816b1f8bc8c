#pragma once

#include <mutex>
#include <vector>

#include "jxf/JXFObject.h"

/// Observers, held weakly, in the order in which they were added. Any thread may use the list.
template <class Observer>
class VKTPObserverList {
public:
    /// An observer added twice is called twice.
    void add(const JXFWeakPtr<Observer>& observer) {
        const std::lock_guard lock(mutex_);
        observers_.push_back(observer);
    }

    /// Removes every entry of the observer; false when there was none.
    bool remove(const JXFWeakPtr<Observer>& observer) {
        const std::lock_guard lock(mutex_);
        return std::erase(observers_, observer) > 0;
    }

    bool isObserved() const {
        const std::lock_guard lock(mutex_);
        cleanupInvalidObservers();
        return !observers_.empty();
    }

    /// Calls each living observer with no lock held. Changes that they make to the list count from the next call on.
    template <class Operation, class... Arguments>
    void notify(Operation operation, const Arguments... arguments) const {
        for (const JXFWeakPtr<Observer>& entry : snapshot()) {
            if (const auto observer = entry.lock()) (*observer.*operation)(arguments...);
        }
    }

private:
    std::vector<JXFWeakPtr<Observer>> snapshot() const {
        const std::lock_guard lock(mutex_);
        cleanupInvalidObservers();
        return observers_;
    }

    void cleanupInvalidObservers() const {
        std::erase_if(observers_, [](const JXFWeakPtr<Observer>& entry) { return entry.expired(); });
    }

    mutable std::mutex mutex_;
    mutable std::vector<JXFWeakPtr<Observer>> observers_;
};
