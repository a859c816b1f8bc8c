/*
 * Lets a network thread hand a packet to a pin by handle alone, through a map of the inboxes now
 * open. One mutex for the whole process guards that map and the waiting packets; `take` swaps
 * those out, so the engine reads them without the lock.
 */
#include "medra_core/inbox.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace medra {
namespace {

std::mutex mutex;
// Never destroyed: an application may exit while a call is running.
auto& open_inboxes = *new std::map<medra_handle, inbox*>;

}  // namespace

inbox::packet::packet(std::span<const std::uint8_t> data)
    : arrival_(std::chrono::steady_clock::now()), size_(data.size()) {
    std::ranges::copy(data, bytes_.begin());
}

inbox::inbox(medra_handle pin, std::size_t capacity, arrival_function on_arrival)
    : pin_(pin), capacity_(capacity), on_arrival_(std::move(on_arrival)) {
    // The two vectors trade places in `take`, so both need the full capacity, or `deliver` would
    // allocate under the lock.
    waiting_.reserve(capacity);
    taken_.reserve(capacity);
}

inbox::~inbox() { close(); }

void inbox::open() {
    const std::lock_guard lock(mutex);
    open_inboxes[pin_] = this;
}

void inbox::close() {
    const std::lock_guard lock(mutex);
    open_inboxes.erase(pin_);
    waiting_.clear();
}

std::span<const inbox::packet> inbox::take() {
    taken_.clear();
    const std::lock_guard lock(mutex);
    taken_.swap(waiting_);
    return taken_;
}

bool inbox::deliver(medra_handle pin, const medra_packet* received) {
    if (received == nullptr || received->data == nullptr || received->length <= 0) return false;
    const std::span data(static_cast<const std::uint8_t*>(received->data), static_cast<std::size_t>(received->length));
    if (data.size() > packet::max_size) return false;

    // Held to the end: `close` in the destructor waits for it, which keeps `target` alive.
    // `on_arrival_` must therefore not call back into an inbox.
    const std::lock_guard lock(mutex);
    const auto found = open_inboxes.find(pin);
    if (found == open_inboxes.end()) return false;
    inbox& target = *found->second;
    if (target.waiting_.size() == target.capacity_) return false;
    target.waiting_.emplace_back(data);
    if (target.on_arrival_) target.on_arrival_(data);
    return true;
}

}  // namespace medra
