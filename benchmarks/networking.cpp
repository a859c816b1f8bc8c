#include <sys/socket.h>

#include <thread>
#include <vector>

#include "figure.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "jxf_fixture/Foundation.h"
#include "test_support/sockets.h"

namespace {

constexpr int blockSize = 64 * 1024;
constexpr std::size_t totalBytes = std::size_t{1} << 30;

/// Megabytes per second from a blocking sender to a `Receiver`, whose `receiveAll` connects to it and reads to the
/// end. The receiver is made, and whatever it needs started, before the clock starts.
template <class Receiver>
double bulkRate() {
    Receiver receiver;
    const test_support::tcp_listener listener;
    const std::jthread sender([&] {
        const test_support::tcp_stream stream = listener.accept();
        const std::string block(blockSize, 'x');
        for (std::size_t sent = 0; sent < totalBytes; sent += block.size()) stream.write(block);
    });
    std::size_t received = 0;
    const double seconds = bench::seconds([&] { received = receiver.receiveAll(listener.local()); });
    if (received != totalBytes) throw std::runtime_error("bytes were lost");
    return totalBytes / seconds / 1e6;
}

struct Reader : JXFEventListener {
    void processEvent(JXFSharedPtr<JXFEvent> event) override {
        if (event->eventCode() != JXFNetworkConnection::ReadEvent) return;
        int count;
        while ((count = connection->read(block.data(), blockSize)) > 0) received += static_cast<std::size_t>(count);
        ended = count < 0;
    }

    const JXFSharedPtr<JXFTCPConnection> connection = JXFTCPConnection::createNetworkConnection();
    std::vector<char> block = std::vector<char>(blockSize);
    std::size_t received = 0;
    bool ended = false;
};

struct EventReceiver {
    std::size_t receiveAll(const test_support::endpoint& sender) {
        Reader reader;
        JXFError error;
        reader.connection->setListener(&reader);
        reader.connection->connect(JXFString::make(sender.text()), true, error);
        return jxf_fixture::pumpUntil([&] { return reader.ended; }) ? reader.received : 0;
    }

    const jxf_fixture::Foundation foundation;
};

struct BlockingReceiver {
    static std::size_t receiveAll(const test_support::endpoint& sender) {
        const auto stream = test_support::tcp_stream::connect(sender);
        std::vector<char> block(blockSize);
        std::size_t received = 0;
        for (ssize_t count; (count = recv(stream.descriptor(), block.data(), blockSize, 0)) > 0;)
            received += static_cast<std::size_t>(count);
        return received;
    }
};

// Left to the scheduler, each round's new sender lands beside the reader or far from it, and either side's rate changes
// by half with that; pinned, both sides' readers and senders see the same placement.
const bench::figure tcpBulkRate("tcp_bulk_rate", "MB/s", bulkRate<EventReceiver>, bulkRate<BlockingReceiver>,
                                bench::at_least(1.1), {.at_least = 15, .processors = 3});

}  // namespace
