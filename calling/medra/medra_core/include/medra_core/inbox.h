#pragma once

#include "medra/events.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace medra {

/// Carries packets from network threads to an input pin. It has a lock of its own, held only for a copy: the
/// network calls in with its locks taken, while the engine sends with the engine's lock taken.
class inbox {
public:
    class packet {
    public:
        static constexpr std::size_t max_size = 2048;

        explicit packet(std::span<const std::uint8_t> data);
        std::span<const std::uint8_t> data() const { return {bytes_.data(), size_}; }
        std::chrono::steady_clock::time_point arrival() const { return arrival_; }

    private:
        std::chrono::steady_clock::time_point arrival_;
        std::size_t size_;
        std::array<std::uint8_t, max_size> bytes_;
    };

    using arrival_function = std::function<void(std::span<const std::uint8_t>)>;

    /// Packets beyond `capacity` between two calls of `take` are dropped.
    /// `on_arrival`, if given, sees each packet on the network's thread.
    inbox(medra_handle pin, std::size_t capacity, arrival_function on_arrival);
    inbox(const inbox&) = delete;
    inbox& operator=(const inbox&) = delete;
    ~inbox();

    /// Only an open inbox accepts packets; closing drops those that wait.
    void open();
    void close();

    /// The packets that have arrived since the last call, valid until the next.
    std::span<const packet> take();

    /// Copies `received` into the inbox of `pin`. Any thread.
    static bool deliver(medra_handle pin, const medra_packet* received);

private:
    medra_handle pin_;
    std::size_t capacity_;
    arrival_function on_arrival_;
    std::vector<packet> waiting_;
    std::vector<packet> taken_;
};

}  // namespace medra
