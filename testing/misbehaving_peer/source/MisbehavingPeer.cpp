/*
 * Turns the test's calls into orders in an `Orders` object that it shares with a TCP or UDP
 * carrier, and reads the counters back from there. The carrier's threads do the work, so a call
 * returns without waiting for its effect.
 */
#include "misbehaving_peer/MisbehavingPeer.h"

#include "Orders.h"

namespace fake {

using misbehaving::Behaviour;

MisbehavingPeer::MisbehavingPeer(const Options& options) : orders_(std::make_shared<misbehaving::Orders>()) {
    carrier_ = options.transport == Transport::tcp ? misbehaving::carryTcp(orders_, options)
                                                   : misbehaving::carryUdp(orders_, options);
}

MisbehavingPeer::~MisbehavingPeer() {
    // The stop must come first: destroying the carrier joins its threads, and one that sleeps in
    // `poll` wakes up and ends only because of it.
    orders_->stop();
    carrier_.reset();
}

test_support::endpoint MisbehavingPeer::where() const { return carrier_->where(); }

void MisbehavingPeer::relay() { orders_->give({.behaviour = Behaviour::relay}); }

void MisbehavingPeer::goSilent() { orders_->give({.behaviour = Behaviour::silent}); }

void MisbehavingPeer::drip(std::chrono::milliseconds interval, std::string filler) {
    // `give` sets the order's number; fields not named here keep their defaults.
    orders_->give({.behaviour = Behaviour::drip, .interval = interval, .filler = std::move(filler)});
}

void MisbehavingPeer::flood(std::string filler) {
    orders_->give({.behaviour = Behaviour::flood, .filler = std::move(filler)});
}

void MisbehavingPeer::cut(std::size_t keep) { orders_->give({.behaviour = Behaviour::cut, .keep = keep}); }

std::size_t MisbehavingPeer::connections() const { return orders_->connections(); }

std::size_t MisbehavingPeer::open() const { return orders_->open(); }

std::string MisbehavingPeer::received() const { return orders_->received(); }

}  // namespace fake
