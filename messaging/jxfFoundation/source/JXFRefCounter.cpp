/*
 * Counts the owners of an object and lets weak references outlive it. Weak references go through a
 * lifeline, a separate counted object that is made on first demand and points back at its object
 * until it is cut. The object holds one reference to its lifeline and gives it up in its
 * destructor.
 */
#include "jxf/JXFRefCounter.h"

void JXFRefCounter::ObjectLifeline::release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// The lock keeps cut, and with it the deletion in destroy, waiting until the count has been tried.
const JXFRefCounter* JXFRefCounter::ObjectLifeline::promote() {
    const ObjectLock lock(this);
    const JXFRefCounter* object = object_.load(std::memory_order_relaxed);
    return object && object->tryIncrementStrongReferenceCount() ? object : nullptr;
}

void JXFRefCounter::ObjectLifeline::cut() {
    const ObjectLock lock(this);
    object_.store(nullptr, std::memory_order_release);
}

JXFRefCounter::~JXFRefCounter() {
    if (ObjectLifeline* lifeline = lifeline_.load(std::memory_order_acquire)) {
        // Still alive here if the object was destroyed without destroy, as a local variable is.
        if (lifeline->alive()) lifeline->cut();
        lifeline->release();
    }
}

JXFRefCounter::ObjectLifeline* JXFRefCounter::lifeline() const {
    ObjectLifeline* existing = lifeline_.load(std::memory_order_acquire);
    if (existing) return existing;
    auto* created = new ObjectLifeline(objectDestroyed() ? nullptr : this);
    // If two threads get here together, one lifeline is stored; the other thread deletes its own
    // and returns the stored one, which the failed exchange put into existing.
    if (lifeline_.compare_exchange_strong(existing, created, std::memory_order_acq_rel)) return created;
    delete created;
    return existing;
}

long JXFRefCounter::lifelineUseCount() const {
    const ObjectLifeline* lifeline = lifeline_.load(std::memory_order_acquire);
    return lifeline ? lifeline->references_.load(std::memory_order_relaxed) : 1;
}

void JXFRefCounter::cutLifeline() const {
    ObjectLifeline* lifeline = lifeline_.load(std::memory_order_acquire);
    if (lifeline && lifeline->alive()) lifeline->cut();
}

bool JXFRefCounter::tryIncrementStrongReferenceCount() const {
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    do {
        const bool lastOwnerHasLetGo = state == adopted;
        // A failed exchange reloads state, so both conditions are tested again.
        if (lastOwnerHasLetGo || (state & dying) != 0) return false;
    } while (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    return true;
}

void JXFRefCounter::destroy() const {
    // With this bit set, a pointer that a destructor makes to `this` cannot trigger a second deletion.
    state_.store(adopted | dying, std::memory_order_relaxed);
    if (ObjectLifeline* lifeline = lifeline_.load(std::memory_order_acquire)) lifeline->cut();
    delete this;
}
