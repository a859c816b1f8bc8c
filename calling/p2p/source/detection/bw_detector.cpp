/*
 * Measures upload and download bandwidth with one TCP exchange: it sends a message of zeroed
 * blocks to a server and reads one back. detect() prepares the socket and starts a timer; the
 * timer event runs the blocking measurement and hands the rates to the callback. The download is
 * timed locally, while the upload rate comes from two time stamps in the server's answer. One
 * deadline spans connecting, sending and reading, and close() can break a blocked wait by shutting
 * the socket down.
 */
#include "p2p/bw_detector.h"

#include <array>
#include <limits>

#include "common.h"
#include "p2p/net_manager.h"
#include "p2p/settings.h"
#include "wire/oturn.h"

using p2p::logger;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

constexpr std::uint16_t uploadType = 0x900C;
/// In this exchange the length fields count blocks, not bytes.
constexpr std::size_t blockSize = 1024;
constexpr std::uint32_t defaultBlockCount = 124;
constexpr std::size_t timeStampSize = 8;
// The answer's first two attributes, each a header followed by an 8-byte stamp.
constexpr std::size_t timeStampsSize = 2 * (p2p::attribute_header_size + timeStampSize);
constexpr int socketBufferSize = 65536;
constexpr int readTimeoutMs = 5000;
// Room for the default exchange, 124 KiB each way, over a link of 70 kbit/s, slower than any that a video call can
// use. Past it the result would say nothing, and a server that drips its answer must not hold the thread longer.
constexpr std::chrono::seconds measurementDeadline{30};

constexpr scribo::writer detectLog = logger("P2PCEBwDetector::detect");

using clock = quib::sys::clock;

/// How long one read or send may wait.
int waitMs(clock::time_point deadline) { return std::min(quib::sys::milliseconds_until(deadline), readTimeoutMs); }

bool sendAll(P2PCESocketImp_NSPR& socket, clock::time_point deadline, p2p::byte_view data) {
    while (!data.empty()) {
        // Worked out anew for each piece, so that many partial sends share the one deadline
        // instead of each getting a full timeout. Zero means that the deadline has passed.
        const int wait = waitMs(deadline);
        if (wait == 0 || !socket.poll(P2PCESocketImp_NSPR::writable, wait)) return false;
        const int sent = socket.send(data);
        if (sent <= 0) return false;
        data = data.subspan(sent);
    }
    return true;
}

bool readAll(P2PCESocketImp_NSPR& socket, clock::time_point deadline, p2p::byte_span room) {
    while (!room.empty()) {
        const int wait = waitMs(deadline);
        const int received = wait == 0 ? 0 : socket.read(room, wait);
        // A closed connection, an error, a timeout and a passed deadline all end here alike;
        // connectionLost() later tells the deadline from the rest by the clock.
        if (received <= 0) return false;
        room = room.subspan(received);
    }
    return true;
}

/// Has `transfer` move `size` bytes through one zeroed block.
template <class Transfer>
bool inBlocks(std::size_t size, Transfer transfer) {
    std::array<std::uint8_t, blockSize> block{};
    // The last piece may be short: 2500 bytes go as 1024, 1024 and 452. When reading, each piece
    // overwrites the one before, since just the time taken matters.
    for (; size > 0; size -= std::min(size, blockSize))
        if (!transfer(p2p::byte_span(block).first(std::min(size, blockSize)))) return false;
    return true;
}

/// Nothing for a stamp that is zero, or whose microseconds make a second or more: no clock gives those.
std::optional<microseconds> readTimeStamp(p2p::byte_reader& reader) {
    constexpr microseconds oneSecond = std::chrono::seconds(1);
    reader.take(p2p::attribute_header_size);
    const p2p::byte_view value = reader.take(timeStampSize);
    const std::optional<microseconds> stamp = OTurn::decodeTime(value);
    if (!stamp || *stamp == microseconds() || p2p::byte_reader(value.last(4)).u32() >= oneSecond.count())
        return std::nullopt;
    return stamp;
}

/// The server's interval between the first and the last byte of the upload, unless its stamps cannot be one.
std::optional<microseconds> uploadInterval(p2p::byte_view stamps) {
    p2p::byte_reader reader(stamps);
    // The two declarators are evaluated from left to right, so began takes the first stamp and
    // ended the second. Splitting or swapping them must keep that order, because both advance the
    // same reader.
    const std::optional<microseconds> began = readTimeStamp(reader), ended = readTimeStamp(reader);
    // Equal stamps are refused too, so the interval returned is above zero.
    if (!began || !ended || *ended <= *began) return std::nullopt;
    return *ended - *began;
}

/// An interval too short to be measured counts as one of its units.
template <class Duration>
int kilobitsPerSecond(std::int64_t blocks, Duration interval) {
    // The result is bits times 1000 over microseconds. For example, 124 blocks in 1000 ms are
    // 1,015,808 bits, which gives 1015 kbit/s. A download that took 0 ms counts as 1 ms, which
    // also keeps the division from dividing by zero.
    const microseconds time = std::max(interval, Duration(1));
    const std::int64_t rate = blocks * std::int64_t{blockSize} * 8 * 1000 / time.count();
    // The cap is needed for extreme input: 65535 blocks within one microsecond would give over 500
    // thousand million, more than an int holds.
    return static_cast<int>(std::min<std::int64_t>(rate, std::numeric_limits<int>::max()));
}

// Returns std::nullopt itself, so that a caller can log and leave in one return statement whatever
// its optional type.
std::nullopt_t connectionLost(const char* function, clock::time_point deadline) {
    if (clock::now() >= deadline) {
        logger(function).error("*** ERROR ***the measurement took longer than %llds",
                               static_cast<long long>(measurementDeadline.count()));
    } else {
        logger(function).error("*** ERROR ***connection closed/timeout");
    }
    return std::nullopt;
}

}  // namespace

P2PCEBwDetector::P2PCEBwDetector(int priority)
    : priority_(priority), blockCount_(p2p::number_setting("BwTestPacketSize", defaultBlockCount)) {}

P2PCEBwDetector::~P2PCEBwDetector() { close(); }

bool P2PCEBwDetector::detect(IP2PCEBwDetectorCB* callback, const std::string& server, std::uint16_t port) {
    detectLog.status("server address=%s port=%d", server.c_str(), port);
    // close() leaves manager_ set, so one object serves for one started detection. A socket that
    // fails to initialize leaves manager_ empty, and detect() may then be called again.
    if (manager_) return false;
    socket_ = std::make_unique<P2PCESocketImp_NSPR>();
    bool ok = true;
    socket_->initialize(P2PCESocketImp_NSPR::Type::tcp, false, ok);
    if (!ok) {
        detectLog.error("Failed to initialize socket");
        return false;
    }
    detectLog.status("created socket");
    socket_->bind(anyLocalAddress, 0, ok);
    if (!ok) detectLog.error("Failed to bind socket");
    detectLog.status("socket bound");

    // The timer event reads all of these, so they are set before the timer starts.
    callback_ = callback;
    server_ = server;
    port_ = port;
    manager_ = std::make_unique<P2PCENetManager>(priority_);
    detectLog.status("starting timer");
    manager_->startTimer(P2PCENetManager::soon, *this);
    return true;
}

void P2PCEBwDetector::close() {
    // Cleared before the shutdown, so that a measurement that this call cuts short finds no
    // callback and reports nothing.
    callback_ = nullptr;
    if (!manager_) return;
    // First, because the thread may be blocked on the socket.
    socket_->shutdown();
    manager_->shutdown();
    socket_->close();
}

void P2PCEBwDetector::on_timer_event() {
    constexpr scribo::writer log = logger("P2PCEBwDetector::on_timer_event");
    log.status("timer callback recd.");
    if (!callback_) return log.status("returning; callback=null");
    log.status("calling detect");
    const auto rates = measure();
    // Taking the callback and clearing it is one step, so the result is reported at most once, and
    // not at all if close() came first. A failed measurement gives 0, 0 and false.
    if (IP2PCEBwDetectorCB* callback = callback_.exchange(nullptr))
        callback->onBandwidthDetected(rates ? rates->download : 0, rates ? rates->upload : 0, rates.has_value());
}

std::optional<P2PCEBwDetector::Rates> P2PCEBwDetector::measure() {
    // The count travels in 16-bit fields, which sets the upper limit. Zero has to be refused
    // because the sizes derived from it, blockCount_ - 1 and the payload less its attribute
    // header, would wrap around.
    if (blockCount_ == 0 || blockCount_ > std::numeric_limits<std::uint16_t>::max()) {
        detectLog.error("BwTestPacketSize=%u is not between 1 and 65535", blockCount_);
        return std::nullopt;
    }
    const clock::time_point deadline = clock::now() + measurementDeadline;
    // Virtual time does not end a real wait; this ends it when a test lets the deadline pass.
    const clock::watcher watcher([this, deadline] {
        if (clock::now() >= deadline) socket_->shutdown();
    });
    bool ok = true;
    p2p::connect_to(*socket_, server_, port_, ok, quib::sys::milliseconds_until(deadline));
    if (!ok) {
        detectLog.error("*** ERROR ***connect failed to %s:%d", server_.c_str(), port_);
        return std::nullopt;
    }
    // Tuning only: ok is not read again, and the measurement goes on with whatever the system
    // grants.
    socket_->setNoDelay(true, ok);
    p2p::set_buffer_sizes(*socket_, socketBufferSize, socketBufferSize, detectLog);
    if (!prepareAndSendPackets(deadline)) return connectionLost("P2PCEBwDetector::prepareAndSendPackets", deadline);
    return processResponses(deadline);
}

bool P2PCEBwDetector::prepareAndSendPackets(clock::time_point deadline) {
    constexpr scribo::writer log = logger("P2PCEBwDetector::prepareAndSendPackets");
    const auto send = [&](p2p::byte_view data) { return sendAll(*socket_, deadline, data); };
    std::array<std::uint8_t, p2p::header_size> buffer;
    if (!send(p2p::byte_writer(buffer).u16(uploadType).u16(blockCount_).put(p2p::transaction_id{}).written()))
        return false;
    log.status("Sent header successfully");
    // Both lengths count blocks, and the attribute's is one less than the header's: with 124
    // blocks the header says 124 and the attribute 123.
    if (!send(p2p::byte_writer(buffer).u16(OTurn::dataAttribute).u16(blockCount_ - 1).written())) return false;
    log.status("Sent attribute header successfully");
    // The attribute header just sent is part of the first block, so it comes off the total: 124
    // blocks make 126,976 bytes including it.
    return inBlocks(blockCount_ * blockSize - p2p::attribute_header_size, send);
}

std::optional<P2PCEBwDetector::Rates> P2PCEBwDetector::processResponses(clock::time_point deadline) {
    constexpr scribo::writer log = logger("P2PCEBwDetector::processResponses");
    const auto read = [&](p2p::byte_span room) { return readAll(*socket_, deadline, room); };
    std::array<std::uint8_t, p2p::header_size + timeStampsSize> head;
    if (!read(head)) return connectionLost(log.function, deadline);
    // The clock starts once the header and both stamps are in, so the server's delay before
    // answering does not count as download time.
    const auto began = quib::sys::clock::now();

    // A length that cannot be decoded is treated like an empty body. Stopping at zero also keeps
    // the subtraction below from wrapping.
    const std::size_t blocks = OTurn::bodyLength(head).value_or(0);
    if (blocks == 0) {
        log.error("the response holds no data");
        return std::nullopt;
    }
    // The stamps belong to the body but were read with the header, so just the remainder is still
    // to come.
    if (!inBlocks(blocks * blockSize - timeStampsSize, read)) return connectionLost(log.function, deadline);
    const auto downloadTime = std::chrono::duration_cast<milliseconds>(quib::sys::clock::now() - began);

    // Our own clock could not time the upload, because a send returns once the system has buffered
    // the data, not when the server has it.
    const std::optional<microseconds> uploadTime = uploadInterval(p2p::byte_view(head).last(timeStampsSize));
    if (!uploadTime) {
        log.error("the server's time stamps are zero, run backwards or are no time");
        return std::nullopt;
    }
    // The download uses the number of blocks the server announced, the upload the number we sent.
    const Rates rates{kilobitsPerSecond(blocks, downloadTime), kilobitsPerSecond(blockCount_, *uploadTime)};
    log.status("reporting bandwidth up=%d down=%d", rates.upload, rates.download);
    return rates;
}
