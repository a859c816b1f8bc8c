#pragma once

#include <memory>
#include <vector>

namespace medra {

/// A list that may be changed by the very callbacks that walk it: a walk sees the list as it was when it began, and
/// keeps those elements alive. Only changes allocate. The owner provides the locking.
template <class T>
class snapshot_list {
public:
    using elements = std::vector<std::shared_ptr<T>>;

    std::shared_ptr<const elements> snapshot() const { return elements_; }

    template <class Visitor>
    void for_each(Visitor&& visit) const {
        const auto held = elements_;
        for (const auto& element : *held) visit(*element);
    }

    template <class Id>
    std::shared_ptr<T> find(Id id) const {
        for (const auto& element : *elements_) {
            if (element->id() == id) return element;
        }
        return nullptr;
    }

    void add(std::shared_ptr<T> element) {
        auto changed = std::make_shared<elements>(*elements_);
        changed->push_back(std::move(element));
        elements_ = std::move(changed);
    }

    /// Returns the element, or null when there is none with that id.
    template <class Id>
    std::shared_ptr<T> remove(Id id) {
        auto found = find(id);
        if (found) {
            auto changed = std::make_shared<elements>(*elements_);
            std::erase(*changed, found);
            elements_ = std::move(changed);
        }
        return found;
    }

private:
    std::shared_ptr<const elements> elements_ = std::make_shared<elements>();
};

}  // namespace medra
