#include "reliable/VKTPPairTable.h"

VKTPPairTable::Pair VKTPPairTable::find(const std::string& key) {
    const auto slot = slots_.find(key);
    if (slot == slots_.end()) return nullptr;
    uses_.splice(uses_.begin(), uses_, slot->second.use);
    return slot->second.pair;
}

std::vector<VKTPPairTable::Pair> VKTPPairTable::add(const std::string& key, Pair pair, const InUse& inUse) {
    std::vector<Pair> forgotten = forgetIdle(inUse);
    const auto [slot, isNew] = slots_.try_emplace(key, Slot{std::move(pair), {}});
    if (isNew) slot->second.use = uses_.insert(uses_.begin(), &slot->first);
    return forgotten;
}

void VKTPPairTable::clear() {
    uses_.clear();
    slots_.clear();
}

std::vector<VKTPPairTable::Pair> VKTPPairTable::forgetIdle(const InUse& inUse) {
    std::vector<Pair> forgotten;
    for (auto use = uses_.end(); slots_.size() >= limit_ && use != uses_.begin();) {
        const auto slot = slots_.find(**--use);
        if (!slot->second.pair->holdsNothingWaiting() || inUse(slot->second.pair)) continue;
        forgotten.push_back(std::move(slot->second.pair));
        use = uses_.erase(use);
        slots_.erase(slot);
    }
    return forgotten;
}
