#include "VHTTPExchange.h"

#include <algorithm>
#include <limits>

namespace {

using Connection = JXFNetworkConnection;
using Errors = JXFCommonErrors;

constexpr int blockSize = 64 * 1024;
constexpr unsigned largestCount = std::numeric_limits<int>::max();

bool isSuccess(unsigned code) { return code / 100 == 2; }

}  // namespace

class VHTTPBodyStream final : public JXFStream, public virtual JXFEventListener {
public:
    VHTTPBodyStream(JXFWeakPtr<VHTTPExchange> exchange, std::optional<std::uint64_t> length)
        : exchange_(std::move(exchange)), length_(length) {}

    /// The announcement makes a detour through this stream, so that only one is ever on its way.
    void announce() {
        if (!std::exchange(announced_, true)) postEvent(this, ReadEvent);
    }

    void processEvent(JXFSharedPtr<JXFEvent>) override {
        announced_ = false;
        sendEvent(ReadEvent);
    }

private:
    int readImpl(void* buffer, unsigned length, JXFError& error) override {
        if (outcome_ == 0 && buffer && length > 0) {
            const auto exchange = exchange_.lock();
            const int wanted = static_cast<int>(std::min(length, largestCount));
            const int count = exchange ? exchange->readBody(static_cast<char*>(buffer), wanted) : VHTTPWire::broken;
            if (count > 0) announce();
            if (count >= 0) return count;
            outcome_ = count;
            if (outcome_ == VHTTPWire::broken) postEvent(ErrorEvent);
        }
        if (outcome_ == VHTTPWire::broken) error = Errors::FND_streamReadError;
        return outcome_ == 0 ? 0 : -1;
    }

    int lengthImpl(JXFError& error) override {
        if (length_ && *length_ <= largestCount) return static_cast<int>(*length_);
        error = length_ ? Errors::FND_commonArithmeticOverflow : Errors::FND_streamUnsupportedOperation;
        return -1;
    }

    int hintImpl(Hints hint) override { return hint == HintHasLength && length_; }

    JXFWeakPtr<VHTTPExchange> exchange_;
    std::optional<std::uint64_t> length_;
    int outcome_ = 0;  // VHTTPWire::ended or VHTTPWire::broken in the end
    bool announced_ = false;
};

VHTTPExchange::VHTTPExchange(JXFSharedPtr<Connection> connection, Plan plan, Report report)
    : wire_(std::move(connection)), plan_(std::move(plan)), report_(std::move(report)), bodyLeft_(plan_.bodyLength) {}

void VHTTPExchange::start(JXFError& error) {
    wire_.connection().shutdown();
    wire_.connection().setListener(this);
    if (plan_.body) plan_.body->setListener(this);
    wire_.connection().connect(JXFString::make(plan_.firstHop), true, error);
}

void VHTTPExchange::close() {
    phase_ = Phase::Closed;
    // The connection may have gone on to serve another exchange.
    if (wire_.connection().listener() == JXFWeakPtr<JXFEventListener>(this)) wire_.connection().shutdown();
}

void VHTTPExchange::fail(const JXFError& error) {
    close();
    report_(VHTTPClient::FailureEvent, jxfMake<JXFEventDataHolder<JXFError>>(error));
}

void VHTTPExchange::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    if (phase_ == Phase::Closed) return;
    if (code == Connection::ErrorEvent) wire_.noteError();
    // These come from inside a read or write, whose result tells the same.
    if (code == Connection::DisconnectEvent) return;
    if (code == Connection::ErrorEvent && event->eventParameter() != Connection::PollError) return;

    if (code == Connection::ConnectionFailureEvent)
        fail(Errors::FND_netConnectionFailure);
    else if (code == Connection::ConnectEvent)
        beginTunnel();
    else if (code == JXFStream::ErrorEvent && phase_ != Phase::ReadingBody)
        fail(Errors::FND_streamReadError);
    else if (code != JXFStream::ReadEvent || waitingForBody_)
        advance();
}

void VHTTPExchange::advance() {
    switch (phase_) {
        case Phase::Tunnelling: return awaitTunnel();
        case Phase::ShakingHands: return awaitTls();
        case Phase::Requesting: return awaitResponse();
        case Phase::ReadingBody:
            if (const auto body = responseBody_.lock()) body->announce();
            return;
        case Phase::Connecting:
        case Phase::Closed: return;
    }
}

void VHTTPExchange::beginTunnel() {
    if (plan_.tunnelHead.empty()) return beginTls();
    phase_ = Phase::Tunnelling;
    reader_.emplace(wire_, true);
    wire_.queue(plan_.tunnelHead);
    awaitTunnel();
}

void VHTTPExchange::awaitTunnel() {
    const VHTTPProgress head = wire_.flush() == VHTTPProgress::Failed ? VHTTPProgress::Failed : reader_->readHead();
    if (head == VHTTPProgress::Waiting) return;
    if (head == VHTTPProgress::Failed || !isSuccess(reader_->code()))
        return fail(Errors::FND_netFailedToConnectToProxy);
    beginTls();
}

void VHTTPExchange::beginTls() {
    if (plan_.tlsHost.empty()) return beginRequest();
    phase_ = Phase::ShakingHands;
    if (!wire_.startTls(plan_.tlsHost, plan_.verifyCertificate)) return fail(VHTTPErrors::SecureChannelFailure);
    awaitTls();
}

void VHTTPExchange::awaitTls() {
    const VHTTPProgress handshake = wire_.shakeHands();
    if (handshake == VHTTPProgress::Failed) fail(VHTTPErrors::SecureChannelFailure);
    if (handshake == VHTTPProgress::Done) beginRequest();
}

void VHTTPExchange::beginRequest() {
    phase_ = Phase::Requesting;
    reader_.emplace(wire_, plan_.responseIsHeadOnly);
    // The first block leaves with the head, or it would have to wait for the head's acknowledgement.
    if (!wire_.queue(plan_.requestHead) || !queueNextBlock()) return fail(Errors::FND_streamReadError);
    awaitResponse();
}

void VHTTPExchange::awaitResponse() {
    // Reading comes first: a server that refuses a request may close before it has taken all of it.
    const VHTTPProgress head = reader_->readHead();
    if (head == VHTTPProgress::Failed) return fail(Errors::FND_netProtocolError);
    if (head == VHTTPProgress::Done && !isSuccess(reader_->code())) return deliverResponse();

    const VHTTPProgress request = sendRequest();
    if (request == VHTTPProgress::Failed) return fail(Errors::FND_streamWriteError);
    if (head == VHTTPProgress::Done && request == VHTTPProgress::Done) deliverResponse();
}

// One block at a time, so that a long upload leaves the run loop to others in between.
VHTTPProgress VHTTPExchange::sendRequest() {
    VHTTPProgress progress = wire_.flush();
    if (progress == VHTTPProgress::Done && bodyLeft_ > 0)
        progress = queueNextBlock() ? wire_.flush() : VHTTPProgress::Failed;
    return progress == VHTTPProgress::Done && bodyLeft_ > 0 ? VHTTPProgress::Waiting : progress;
}

bool VHTTPExchange::queueNextBlock() {
    if (bodyLeft_ == 0) return true;
    const auto block = std::make_unique_for_overwrite<char[]>(blockSize);
    JXFError error;
    const int count = plan_.body->read(block.get(), static_cast<unsigned>(std::min(bodyLeft_, blockSize)), error);
    if (count < 0 || error.failed()) return false;
    bodyLeft_ -= count;
    waitingForBody_ = count == 0;
    return waitingForBody_ || wire_.queue({block.get(), static_cast<std::size_t>(count)});
}

void VHTTPExchange::deliverResponse() {
    phase_ = Phase::ReadingBody;
    const auto body = jxfMake<VHTTPBodyStream>(this, reader_->contentLength());
    responseBody_ = body;
    report_(VHTTPClient::ResponseEvent,
            jxfMake<VHTTPResponse>(reader_->code(), JXFString::make(reader_->reason()), body));
    body->announce();
}

int VHTTPExchange::readBody(char* buffer, int length) {
    if (phase_ != Phase::ReadingBody) return VHTTPWire::broken;
    const int count = reader_->readBody(buffer, length);
    if (count < 0) close();
    return count;
}
