/*
 * Plays the server in a bandwidth test: it collects an upload, then answers with two time stamps
 * and a download of a set length and pace. The listener asks for an input handler, which is bound
 * to the time of that moment; on_input lets bytes gather until the upload is complete and then
 * answers, closes or stays silent. The stamps can come from the clock, from a claimed rate or
 * straight from the options.
 */
#include "fake_media_servers/bandwidth_server.h"

#include "server_parts.h"

#include <atomic>

namespace fake {

using namespace server;
using std::chrono::microseconds;

namespace {

constexpr std::uint16_t answer_type = 0x910C;
constexpr std::uint16_t first_byte_stamp = 0x100A;
constexpr std::uint16_t last_byte_stamp = 0x100B;
constexpr std::size_t block_size = 1024;
constexpr std::int64_t per_second = 1'000'000;

microseconds wall_clock() {
    return std::chrono::duration_cast<microseconds>(std::chrono::system_clock::now().time_since_epoch());
}

microseconds transfer_time(std::size_t size, int kbps) {
    // A kilobit per second is 1000 bits in 1,000,000 microseconds, hence 8000 for each byte: 1024
    // bytes at 64 kbps take 128,000. The cast comes first so that the product is computed in 64
    // bits.
    return microseconds(kbps == 0 ? 0 : static_cast<std::int64_t>(size) * 8000 / kbps);
}

bytes encoded(bandwidth_server::stamp stamp) {
    bytes value;
    append_number(value, stamp.seconds, 4);
    append_number(value, stamp.microseconds, 4);
    return value;
}

bandwidth_server::stamp time_stamp(microseconds time) {
    return {static_cast<std::uint32_t>(time.count() / per_second),
            static_cast<std::uint32_t>(time.count() % per_second)};
}

}  // namespace

class bandwidth_server::impl {
public:
    explicit impl(const options& settings)
        : tcp(io.context, settings.address, settings.port,
              [this] { return std::bind_front(&impl::on_input, this, wall_clock()); }),
          settings_(settings) {
        // Started last, when settings_ is in place for on_input to read; the destructor stops the
        // thread before any member goes.
        io.start();
    }

    ~impl() { io.stop(); }

    io_thread io;
    listener tcp;
    std::atomic<std::size_t> uploaded = 0;

private:
    void on_input(microseconds began, stream& from, bytes& input) {
        if (input.size() < header_size) return;
        const std::size_t body = number(byte_view(input).subspan(2, 2)) * block_size;
        if (input.size() < header_size + body) return;
        // Emptying the buffer lets a further upload on this connection be counted from its own
        // header.
        uploaded = std::exchange(input, {}).size();

        if (settings_.then == ending::close) from.close();
        if (settings_.then != ending::answer) return;
        // With a claimed rate the end is computed, not measured, so the result does not depend on
        // the machine's speed.
        const auto ended = settings_.upload_kbps ? began + transfer_time(body, settings_.upload_kbps) : wall_clock();
        from.send(answer(began, ended), block_size, transfer_time(block_size, settings_.download_kbps));
    }

    bytes answer(microseconds began, microseconds ended) const {
        const auto [first, last] = settings_.stamps.value_or(std::array{time_stamp(began), time_stamp(ended)});
        const message stamps{answer_type, {}, {{first_byte_stamp, encoded(first)}, {last_byte_stamp, encoded(last)}}};
        auto encoded = stamps.encode();
        // This one message counts its length in blocks.
        encoded[2] = static_cast<std::uint8_t>(settings_.download_blocks >> 8);
        encoded[3] = static_cast<std::uint8_t>(settings_.download_blocks);
        // Zeros fill the rest. The larger size is taken so that a download of few blocks cannot
        // cut off the stamps.
        encoded.resize(std::max(encoded.size(), header_size + settings_.download_blocks * block_size));
        return encoded;
    }

    options settings_;
};

bandwidth_server::bandwidth_server(const options& settings) : impl_(std::make_unique<impl>(settings)) {}

bandwidth_server::~bandwidth_server() = default;

std::uint16_t bandwidth_server::port() const { return impl_->tcp.port(); }

std::size_t bandwidth_server::uploaded() const { return impl_->uploaded; }

}  // namespace fake
