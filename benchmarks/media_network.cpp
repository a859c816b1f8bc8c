/*
 * Measures how many small packets per second pass between two ends on the loopback interface, once
 * through rm_network and once through plain UDP sockets. Both runs go through `packet_rate`, which
 * sends from the calling thread while arrivals raise an atomic counter elsewhere, and which bounds
 * the gap between the two. The library's ends must both exist before either connects, since each
 * needs the other's reported port. The global `operator new` is replaced to count allocations, so
 * that the library's run can throw when its packet path allocates.
 */
#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "figure.h"
#include "rm_network/rm_network.h"
#include "test_support/sockets.h"

namespace {

using namespace test_support;

constexpr int packet_count = 100'000;
/// So few that none is lost to a full receive buffer.
constexpr int packets_in_flight = 32;
/// 20 ms of PCMU behind an RTP header.
constexpr char packet[172] = {'\x80'};

std::atomic<int> allocations;

template <class Send>
double packet_rate(const std::atomic<int>& received, Send send) {
    // The clock stops once the last packet has been counted, so this is the rate of delivery and
    // not of sending. With 32 sent and none received the sender yields, and the first arrival lets
    // the 33rd go. A lost packet would leave the final loop waiting for ever.
    return packet_count / bench::seconds([&] {
               for (int sent = 0; sent < packet_count; ++sent) {
                   while (sent - received >= packets_in_flight) std::this_thread::yield();
                   send();
               }
               while (received < packet_count) std::this_thread::yield();
           });
}

/// The RTP service of a stream whose other end is taken on trust.
class media_end {
public:
    media_end() {
        const std::string address = private_loopback_address();
        const tag_rm_network_create_info info{.thread = 1,
                                              .local_profile = {.is_callee_ = true},
                                              .remote_profile = {rm_network_no_ice},
                                              .host_profile = {.local_ip_ = vokla::to_counted_string(address)}};
        services_ = rm_network_create(&info);
        // Registered before the channel is built, because the port is reported through this
        // callback and the constructor takes that report below.
        rm_network_register_cb(services_->rtp, &on_callback, this);
        rm_network_start(services_->rtp);
        rm_network_build_channel(services_->rtp, nullptr, 0);
        where_ = {address, reports_.take()};
    }
    ~media_end() {
        rm_network_release(services_->rtp);
        rm_network_release(services_->rtcp);
        std::free(services_);
    }

    void connect(const media_end& other) {
        const rm_network_remote_info remote{1, {vokla::to_counted_string(other.where_.address), other.where_.port}};
        rm_network_connect(services_->rtp, &remote, 0);
        reports_.take(2);
    }
    void send() const {
        const rm_network_buffer buffer{sizeof packet, packet};
        rm_network_send(services_->rtp, &buffer);
    }

    std::atomic<int> received = 0;

private:
    static void on_callback(int code, void* data, void* user_data) {
        auto& self = *static_cast<media_end*>(user_data);
        if (code == rm_network_cb_data) return void(++self.received);
        const bool gathered = code == rm_network_cb_connection_info;
        self.reports_.put(gathered ? static_cast<rm_network_connection_info*>(data)->component.port : 0);
    }

    rm_network_handles* services_;
    endpoint where_;
    mailbox<std::uint16_t> reports_;
};

double through_the_media_network() {
    media_end sender, receiver;
    sender.connect(receiver);
    receiver.connect(sender);
    // Read after both ends are connected, so that what the setup allocates does not count. The
    // limit below allows 100 allocations for the 100,000 packets.
    const int before = allocations;
    const double rate = packet_rate(receiver.received, [&] { sender.send(); });
    if (allocations - before > packet_count / 1000) throw std::runtime_error("the packet path allocates");
    return rate;
}

double through_bare_sockets() {
    const udp_socket sender, receiver;
    const sockaddr_in destination{AF_INET, htons(receiver.local().port), {htonl(INADDR_LOOPBACK)}};
    std::atomic<int> received = 0;
    // Each successful `recv` returns one datagram, so the comparison adds one per packet, whatever
    // its size.
    const std::jthread reader([&] {
        char buffer[2048];
        while (received < packet_count) received += recv(receiver.descriptor(), buffer, sizeof buffer, 0) > 0;
    });
    return packet_rate(received, [&] {
        sendto(sender.descriptor(), packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&destination),
               sizeof destination);
    });
}

const bench::figure rate("media_packet_rate", "packets/s", through_the_media_network, through_bare_sockets,
                         bench::at_least(0.9), {.at_least = 9, .processors = 3});

}  // namespace

// Not inlined, or the compiler would see `free` paired with `new`.
[[gnu::noinline]] void* operator new(std::size_t size) {
    // The default array form of `new` calls this one, so arrays are counted too.
    ++allocations;
    if (void* block = std::malloc(size)) return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
