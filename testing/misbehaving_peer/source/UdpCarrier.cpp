// One thread carries every client's datagrams: each client gets a socket of its own towards the server, as behind a
// NAT.
#include <poll.h>

#include <algorithm>
#include <deque>
#include <map>
#include <thread>

#include "Orders.h"

namespace fake::misbehaving {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::endpoint;
using test_support::udp_socket;

// Datagrams held for a client while dripping; more are dropped, as a full queue on a real path would.
constexpr std::size_t heldDatagrams = 1024;
// A datagram of filler, well under the loopback MTU.
constexpr std::size_t fillerDatagram = 512;

struct Client {
    udp_socket towardsServer{endpoint{}};
    std::deque<std::string> held;
    bool cut = false;
};

class UdpCarrier : public Carrier {
public:
    UdpCarrier(std::shared_ptr<Orders> orders, const MisbehavingPeer::Options& options)
        : orders_(std::move(orders)), server_(options.server), socket_(options.where) {
        orders_->listen(bell_);
        worker_ = std::thread([this] { carry(); });
    }

    ~UdpCarrier() override {
        worker_.join();
        orders_->forget(bell_);
    }

    endpoint where() const override { return socket_.local(); }

private:
    void carry() {
        while (!orders_->stopped()) {
            const Order order = orders_->current();
            if (order.number != seen_) start(order);
            std::vector<pollfd> wanted{{.fd = bell_.descriptor(), .events = POLLIN},
                                       {.fd = socket_.descriptor(), .events = POLLIN}};
            for (const auto& [where, client] : clients_)
                wanted.push_back({.fd = client.towardsServer.descriptor(), .events = POLLIN});
            const bool floods = order.behaviour == Behaviour::flood && !clients_.empty();
            if (floods) wanted[1].events |= POLLOUT;
            const auto timeout = order.behaviour == Behaviour::drip
                                     ? std::chrono::ceil<std::chrono::milliseconds>(
                                           std::max(Clock::duration(), nextDrip_ - Clock::now()))
                                           .count()
                                     : -1;
            if (poll(wanted.data(), wanted.size(), static_cast<int>(timeout)) < 0) continue;
            // A new order holds for what comes with it: read it before handling anything.
            if (wanted[0].revents) {
                bell_.hush();
                continue;
            }
            // The clients first, as they were polled: a datagram from a new client adds one.
            auto polled = wanted.begin() + 2;
            for (auto& [where, client] : clients_)
                if ((polled++)->revents & POLLIN) fromServer(order, where, client);
            if (wanted[1].revents & POLLIN) fromClient(order);
            if (wanted[1].revents & POLLOUT) flood(order);
            if (order.behaviour == Behaviour::drip && Clock::now() >= nextDrip_) drip(order);
        }
    }

    void start(const Order& order) {
        seen_ = order.number;
        nextDrip_ = Clock::now();
        for (auto& [where, client] : clients_) client.cut = false;
    }

    void fromClient(const Order& order) {
        const std::optional<test_support::datagram> datagram = socket_.receive(std::chrono::milliseconds());
        if (!datagram) return;
        auto [found, added] = clients_.try_emplace(datagram->sender);
        if (added) orders_->heardFrom();
        if (!server_) return orders_->heard(datagram->bytes);
        if (order.behaviour != Behaviour::silent && !found->second.cut)
            found->second.towardsServer.send(datagram->bytes, *server_);
    }

    void fromServer(const Order& order, const endpoint& where, Client& client) {
        const std::optional<test_support::datagram> datagram =
            client.towardsServer.receive(std::chrono::milliseconds());
        if (!datagram || client.cut) return;
        switch (order.behaviour) {
            case Behaviour::relay: return socket_.send(datagram->bytes, where);
            case Behaviour::drip:
                if (client.held.size() < heldDatagrams) client.held.push_back(datagram->bytes);
                return;
            case Behaviour::cut: client.cut = true; return socket_.send(datagram->bytes.substr(0, order.keep), where);
            case Behaviour::silent:
            case Behaviour::flood: return;
        }
    }

    void flood(const Order& order) {
        const std::string filler = plenty(order.filler).substr(0, fillerDatagram);
        for (const auto& [where, client] : clients_) socket_.send(filler, where);
    }

    void drip(const Order& order) {
        for (auto& [where, client] : clients_) {
            if (!server_) {
                socket_.send(order.filler, where);
            } else if (!client.held.empty()) {
                socket_.send(client.held.front(), where);
                client.held.pop_front();
            }
        }
        nextDrip_ = Clock::now() + order.interval;
    }

    const std::shared_ptr<Orders> orders_;
    const std::optional<endpoint> server_;
    udp_socket socket_;
    Bell bell_;
    std::map<endpoint, Client> clients_;
    std::uint64_t seen_ = 0;
    Clock::time_point nextDrip_;
    std::thread worker_;
};

}  // namespace

std::unique_ptr<Carrier> carryUdp(std::shared_ptr<Orders> orders, const MisbehavingPeer::Options& options) {
    return std::make_unique<UdpCarrier>(std::move(orders), options);
}

}  // namespace fake::misbehaving
