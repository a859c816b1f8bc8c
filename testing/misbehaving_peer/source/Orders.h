// What the test ordered, shared by the threads that carry it out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "misbehaving_peer/MisbehavingPeer.h"

namespace fake::misbehaving {

enum class Behaviour { relay, silent, drip, flood, cut };

struct Order {
    Behaviour behaviour = Behaviour::relay;
    std::chrono::milliseconds interval{};
    std::size_t keep = 0;
    std::string filler = "x";
    /// Counts the orders, so that a connection tells a new cut from the one before.
    std::uint64_t number = 0;
};

/// A descriptor that turns readable at every order and at the stop.
class Bell {
public:
    Bell();
    ~Bell();
    Bell(const Bell&) = delete;
    Bell& operator=(const Bell&) = delete;

    int descriptor() const { return descriptor_; }
    void ring() const;
    /// Makes it quiet again; only its owner calls this.
    void hush() const;

private:
    int descriptor_;
};

class Orders {
public:
    void give(Order order);
    Order current() const;
    /// Rings every bell; from then on `stopped` is true and no thread carries bytes any more.
    void stop();
    bool stopped() const;

    /// The bell rings at each order until it is forgotten.
    void listen(const Bell& bell);
    void forget(const Bell& bell);

    /// A TCP connection, which is open until `closed`.
    void opened();
    void closed();
    /// A UDP client, which is never counted as open.
    void heardFrom();
    void heard(const std::string& bytes);

    std::size_t connections() const;
    std::size_t open() const;
    std::string received() const;

private:
    void ringAll() const;

    mutable std::mutex mutex_;
    Order order_;
    bool stopped_ = false;
    std::vector<const Bell*> bells_;
    std::size_t connections_ = 0;
    std::size_t open_ = 0;
    std::string received_;
};

/// Carries bytes between the clients and the server as the orders say, on threads of its own, until destroyed.
class Carrier {
public:
    virtual ~Carrier() = default;
    virtual test_support::endpoint where() const = 0;
};

std::unique_ptr<Carrier> carryTcp(std::shared_ptr<Orders> orders, const MisbehavingPeer::Options& options);
std::unique_ptr<Carrier> carryUdp(std::shared_ptr<Orders> orders, const MisbehavingPeer::Options& options);

/// The filler repeated to about one socket buffer's worth, for a flood.
std::string plenty(const std::string& filler);

}  // namespace fake::misbehaving
