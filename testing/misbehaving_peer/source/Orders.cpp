/*
 * Holds the latest order, the stop flag and the counters behind one mutex, for the test's thread
 * and the carrier's threads. `give` and `stop` change the state and then ring the registered
 * bells, eventfds that wake the threads polling them to look at the state again. An order replaces
 * the one before; there is no queue.
 */
#include "Orders.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace fake::misbehaving {
namespace {

// Enough to keep a socket's buffer full between two wake-ups.
constexpr std::size_t floodChunk = 16 * 1024;

}  // namespace

Bell::Bell() : descriptor_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

Bell::~Bell() { close(descriptor_); }

void Bell::ring() const {
    const std::uint64_t one = 1;
    // Rings add up in the eventfd's counter, so several before a `hush` make one wake-up. The
    // write fails only when the counter is full, and then the descriptor is readable anyway.
    [[maybe_unused]] const ssize_t written = write(descriptor_, &one, sizeof one);
}

void Bell::hush() const {
    std::uint64_t count = 0;
    // One read sets the counter back to zero, however often it rang; without a ring it returns at
    // once, as the descriptor does not block.
    [[maybe_unused]] const ssize_t read = ::read(descriptor_, &count, sizeof count);
}

void Orders::give(Order order) {
    const std::lock_guard lock(mutex_);
    // Numbered under the lock, so two threads cannot give the same number. The first order gets 1,
    // as the default one has 0.
    order.number = order_.number + 1;
    order_ = std::move(order);
    ringAll();
}

Order Orders::current() const {
    const std::lock_guard lock(mutex_);
    return order_;
}

void Orders::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    ringAll();
}

bool Orders::stopped() const {
    const std::lock_guard lock(mutex_);
    return stopped_;
}

void Orders::listen(const Bell& bell) {
    const std::lock_guard lock(mutex_);
    bells_.push_back(&bell);
}

void Orders::forget(const Bell& bell) {
    const std::lock_guard lock(mutex_);
    // Waits for a ringing in progress, so once this returns the bell may be destroyed.
    std::erase(bells_, &bell);
}

void Orders::opened() {
    const std::lock_guard lock(mutex_);
    ++connections_;
    ++open_;
}

void Orders::heardFrom() {
    const std::lock_guard lock(mutex_);
    ++connections_;
}

void Orders::closed() {
    const std::lock_guard lock(mutex_);
    --open_;
}

void Orders::heard(const std::string& bytes) {
    const std::lock_guard lock(mutex_);
    received_ += bytes;
}

std::size_t Orders::connections() const {
    const std::lock_guard lock(mutex_);
    return connections_;
}

std::size_t Orders::open() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

std::string Orders::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

// The caller holds `mutex_`, which keeps the bells in the list alive meanwhile.
void Orders::ringAll() const {
    for (const Bell* bell : bells_) bell->ring();
}

// Repeats whole fillers, so the result may run over: 3 bytes make 5462 copies, 16386 bytes. An
// empty filler counts as "x", or the loop would never end.
std::string plenty(const std::string& filler) {
    std::string bytes;
    while (bytes.size() < floodChunk) bytes += filler.empty() ? "x" : filler;
    return bytes;
}

}  // namespace fake::misbehaving
