#pragma once

#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "reliable/VKTPReliableMessagingInfo.h"

/// The engine's conversations by key. Beyond its limit, each one added makes it forget the least recently used of
/// those that hold nothing waiting and that the owner lets go, so that a crowd of senders who each wrote once costs no
/// more than the limit. A forgotten sender who writes again starts a conversation afresh, as after a new logon.
class VKTPPairTable {
public:
    using Pair = JXFSharedPtr<VKTPReliableMessagingInfo>;

    explicit VKTPPairTable(std::size_t limit) : limit_(limit) {}

    /// Null when there is none. What it finds becomes the most recently used.
    Pair find(const std::string& key);
    /// Whether the owner still needs a conversation that holds nothing waiting itself.
    using InUse = std::function<bool(const Pair&)>;

    /// Gives what it forgot to make room.
    std::vector<Pair> add(const std::string& key, Pair pair, const InUse& inUse);
    void clear();

private:
    using Uses = std::list<const std::string*>;
    struct Slot {
        Pair pair;
        Uses::iterator use;
    };
    using Slots = std::map<std::string, Slot>;

public:
    /// Walks the conversations in key order.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Pair;
        using difference_type = std::ptrdiff_t;
        using pointer = const Pair*;
        using reference = const Pair&;

        Iterator() = default;
        explicit Iterator(Slots::const_iterator slot) : slot_(slot) {}
        reference operator*() const { return slot_->second.pair; }
        Iterator& operator++() {
            ++slot_;
            return *this;
        }
        Iterator operator++(int) { return Iterator(slot_++); }
        bool operator==(const Iterator&) const = default;

    private:
        Slots::const_iterator slot_;
    };
    struct Range {
        Iterator begin() const { return first; }
        Iterator end() const { return last; }
        Iterator first;
        Iterator last;
    };

    bool empty() const { return slots_.empty(); }
    std::size_t size() const { return slots_.size(); }
    Range all() const { return {Iterator(slots_.begin()), Iterator(slots_.end())}; }
    /// For a walk in which conversations may come and go.
    std::vector<Pair> snapshot() const { return {all().begin(), all().end()}; }

private:
    std::vector<Pair> forgetIdle(const InUse& inUse);

    const std::size_t limit_;
    Slots slots_;
    /// The keys, most recently used first.
    Uses uses_;
};
