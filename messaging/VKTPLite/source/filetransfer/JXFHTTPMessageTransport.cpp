/*
 * Carries HTTP messages over one connection in either role, driven by the connection's events and
 * one state. Sending writes the head from a buffer, then refills that buffer from the body's
 * source until the announced size is out, and sets up a fresh reader for the peer's next message.
 * Receiving hands the bytes to that reader, opens a place for the body once the head is complete,
 * and goes idle before the listener is told. A client starts idle, a server at the head of a
 * request.
 */
#include "vktp/filetransfer/JXFHTTPMessageTransport.h"

#include <algorithm>
#include <limits>

#include "filetransfer/JXFHTTPMessageReader.h"

// Handlers compare these by address, not by text, so an event must carry the constant itself and
// not an equal string.
const char* const JXFHTTPMessageTransport::HTE_Connect = "JXFHTTPMessageTransport::HTE_Connect";
const char* const JXFHTTPMessageTransport::HTE_Disconnect = "JXFHTTPMessageTransport::HTE_Disconnect";
const char* const JXFHTTPMessageTransport::HTE_Error = "JXFHTTPMessageTransport::HTE_Error";
const char* const JXFHTTPMessageTransport::HTE_MessageReceived = "JXFHTTPMessageTransport::HTE_MessageReceived";
const char* const JXFHTTPMessageTransport::HTE_MessageSent = "JXFHTTPMessageTransport::HTE_MessageSent";
const char* const JXFHTTPMessageTransport::HTE_NeedContentStorageForRequest =
    "JXFHTTPMessageTransport::HTE_NeedContentStorageForRequest";
const char* const JXFHTTPMessageTransport::HTE_ReceiveDataProgress = "JXFHTTPMessageTransport::HTE_ReceiveDataProgress";
const char* const JXFHTTPMessageTransport::HTE_SendDataProgress = "JXFHTTPMessageTransport::HTE_SendDataProgress";

namespace {

using Connection = JXFNetworkConnection;
using Reader = JXFHTTPMessageReader;

/// After so many buffers the run loop gets its turn; the connection's next event resumes the work.
constexpr int buffersPerTurn = 64;
constexpr int storageMode = DS_OpenFlag_Overwrite | DS_OpenFlag_Read | DS_OpenFlag_ShareRead | DS_OpenFlag_ShareWrite;

/// 200 for a request.
int codeOf(const JXFSharedPtr<JXFHTTPMessage>& message) {
    const auto response = message.dynamicCast<JXFHTTPResponse>();
    return response ? response->GetResponseCode() : JXFHTTPResponse::OK;
}

/// A body worth keeping: a server answers an upload that made something new with 201.
bool carriesContent(const JXFSharedPtr<JXFHTTPMessage>& message) {
    return codeOf(message) == JXFHTTPResponse::OK || codeOf(message) == JXFHTTPResponse::Created;
}

bool hasCommand(const JXFSharedPtr<JXFHTTPMessage>& message, JXFHTTPRequest::RequestCommand command) {
    const auto request = message.dynamicCast<JXFHTTPRequest>();
    return request && request->GetCommand() == command;
}

}  // namespace

JXFHTTPMessageTransport::JXFHTTPMessageTransport(JXFSharedPtr<Connection> connection, bool serverSide)
    : connection_(std::move(connection)),
      serverSide_(serverSide),
      state_(serverSide ? State::AwaitingHead : State::Idle),
      reader_(std::make_unique<Reader>(serverSide ? Reader::Kind::Request : Reader::Kind::Response)) {}

JXFHTTPMessageTransport::~JXFHTTPMessageTransport() { closeBodies(); }

// True for a new connection means only that the attempt has begun; HTE_Connect follows later. One
// that is already up gives true at once, without that event.
bool JXFHTTPMessageTransport::Connect(const JXFConstStringPtr& address) {
    connection_->setListener(this);
    if (connection_->isConnected()) return true;
    errorSeen_ = false;
    JXFError error;
    connection_->connect(address, true, error);
    return !error.failed();
}

// Raises no event; abort adds that. The reader stays, so onDisconnect can still finish the message
// it holds.
void JXFHTTPMessageTransport::Disconnect() {
    connection_->shutdown();
    state_ = State::Idle;
    outgoing_.reset();
    closeBodies();
}

void JXFHTTPMessageTransport::abort() {
    Disconnect();
    postEvent(HTE_Disconnect);
}

// Only what we opened: a source may be in use by another connection.
void JXFHTTPMessageTransport::closeBodies() {
    if (const auto source = std::exchange(source_, nullptr)) source->Close();
    if (const auto sink = std::exchange(sink_, nullptr)) sink->Close();
}

void JXFHTTPMessageTransport::SetOutgoingContent(JXFSharedPtr<JXFDataSource> source) {
    if (serverSide_) reader_->message()->SetContent(source ? source : jxfMake<JXFNullDataSource>());
}

unsigned JXFHTTPMessageTransport::GetBytesTransferred() const { return outgoing_ ? bytesSent_ : reader_->bodyBytes(); }

unsigned JXFHTTPMessageTransport::GetBytesTotal() const {
    if (outgoing_) return bodySize_;
    return state_ == State::AwaitingBody ? reader_->contentLength() : 0;
}

void JXFHTTPMessageTransport::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    // Noted before anything else, since a close after an error must not pass for the proper end of
    // a body that lasts until the close.
    if (code == Connection::ErrorEvent) errorSeen_ = true;

    if (code == Connection::ConnectEvent)
        postEvent(HTE_Connect);
    else if (code == Connection::WriteEvent && state_ == State::Sending)
        sendSome();
    else if (code == Connection::ReadEvent)
        receiveSome();
    else if (code == Connection::DisconnectEvent)
        onDisconnect();
    else if (code == Connection::ConnectionFailureEvent)
        abort();
    else if (code == Connection::ErrorEvent)  // after an error of the poll, what came before it can still be read
        event->eventParameter() == Connection::PollError&& state_ != State::Sending ? receiveSome() : abort();
}

void JXFHTTPMessageTransport::onDisconnect() {
    // Has to be asked before abort, which makes the state idle.
    const bool endsBody = state_ == State::AwaitingBody && reader_->endsWithConnection() && !errorSeen_;
    abort();
    if (endsBody) finishReceiving();
}

bool JXFHTTPMessageTransport::SendMessage(const JXFSharedPtr<JXFHTTPMessage>& message) {
    if (state_ != State::Idle || !message || !connection_->isConnected()) return false;
    const auto content = message->GetContent();
    if (content && !content->Open(DS_OpenFlag_Read)) return false;
    // Set only once the source is open, because closeBodies closes whatever it finds here.
    source_ = content;
    bodyLeft_ = bodySize_ = content ? content->GetSize() : 0;

    int headLength = bufferSize;
    if (bodySize_ > std::numeric_limits<int>::max() ||
        !message->MakePacket(sendBuffer_.data(), headLength, nullptr, 0)) {
        closeBodies();
        return false;
    }
    // sendSome can get as far as HTE_MessageSent within this call, and the listener may then let
    // go of the transport; this reference keeps it alive until the return.
    const auto self = jxfRetain(this);
    pending_ = {sendBuffer_.data(), static_cast<std::size_t>(headLength)};
    outgoing_ = message;
    bytesSent_ = 0;
    state_ = State::Sending;
    sendSome();
    return true;
}

// With a head of 150 bytes and a body of 100, the first turn writes the head, the second refills
// with the body and writes it, and bytesSent_ ends at 250 against a bodySize_ of 100. A write that
// takes only part leaves the rest in pending_ for the next write event.
void JXFHTTPMessageTransport::sendSome() {
    for (int turn = 0; turn < buffersPerTurn; ++turn) {
        if (pending_.empty() && !refill()) return abort();
        const int count = connection_->write(pending_.data(), static_cast<int>(pending_.size()));
        if (count < 0) return;  // the connection's event has ended the message
        bytesSent_ += static_cast<unsigned>(count);
        pending_.remove_prefix(static_cast<std::size_t>(count));
        if (!pending_.empty()) break;
        if (bodyLeft_ == 0) return finishSending();
    }
    postEvent(HTE_SendDataProgress);
}

/// False when the source ends short of the size that was announced.
bool JXFHTTPMessageTransport::refill() {
    // bodyLeft_ counts what is still to be read from the source, not what is still to be written.
    // It is above 0 here, since sendSome has otherwise finished the message, so there is a source.
    const int count = source_->Read(sendBuffer_.data(), static_cast<int>(std::min<unsigned>(bodyLeft_, bufferSize)));
    if (count <= 0) return false;
    pending_ = {sendBuffer_.data(), static_cast<std::size_t>(count)};
    bodyLeft_ -= static_cast<unsigned>(count);
    return true;
}

void JXFHTTPMessageTransport::finishSending() {
    const auto message = std::exchange(outgoing_, nullptr);
    closeBodies();
    // The answer to HEAD may announce a length but has no body, so the reader must know which
    // command went out.
    reader_ = std::make_unique<Reader>(serverSide_                                 ? Reader::Kind::Request
                                       : hasCommand(message, JXFHTTPRequest::HEAD) ? Reader::Kind::ResponseToHead
                                                                                   : Reader::Kind::Response);
    state_ = State::AwaitingHead;
    sendEvent(HTE_MessageSent, message);
    // The read event for an early answer is already spent, so the bytes are fetched here, after
    // the listener has heard that its request is out.
    if (std::exchange(readDeferred_, false)) receiveSome();
}

void JXFHTTPMessageTransport::receiveSome() {
    std::array<char, bufferSize> buffer;
    for (int turn = 0; turn < buffersPerTurn; ++turn) {
        // An answer that comes before the request is out waits in the socket. Other unasked bytes are dropped.
        readDeferred_ = !serverSide_ && state_ == State::Sending;
        const int count = readDeferred_ ? 0 : connection_->read(buffer.data(), bufferSize);
        if (count <= 0) break;
        consume({buffer.data(), static_cast<std::size_t>(count)});
    }
    if (state_ == State::AwaitingBody && reader_->bodyBytes() > 0) postEvent(HTE_ReceiveDataProgress);
}

// readHead takes the head off `input`, and what is left goes to readBody in the same call: of 300
// bytes with a head of 200, the last 100 are body. Without a body the reader is done already and
// gives Complete even for empty input, so the message ends here too.
void JXFHTTPMessageTransport::consume(std::string_view input) {
    if (state_ == State::AwaitingHead) {
        const Reader::Result head = reader_->readHead(input);
        if (head == Reader::Result::Failed) return abort();
        if (head == Reader::Result::Complete) beginBody();
    }
    if (state_ != State::AwaitingBody) return;
    const Reader::Result body = reader_->readBody(input, *sink_);
    if (body == Reader::Result::Complete) finishReceiving();
    if (body == Reader::Result::Failed) failReceiving();
}

void JXFHTTPMessageTransport::beginBody() {
    const auto message = reader_->message();
    // Even an empty upload needs its file.
    if (serverSide_ && (reader_->contentLength() > 0 || hasCommand(message, JXFHTTPRequest::POST))) {
        sendEvent(HTE_NeedContentStorageForRequest, message);
        // The listener has run within sendEvent and may have refused the request by disconnecting.
        if (state_ != State::AwaitingHead) return;
    }
    // Storage serves one message only, and is given up even when an error page comes, which goes
    // to a null source instead of over the file.
    auto storage = std::exchange(storage_, nullptr);
    if (!storage || !carriesContent(message)) storage = jxfMake<JXFNullDataSource>();
    message->SetContent(storage);
    if (!storage->Open(storageMode)) return failReceiving();
    // Kept before the size is checked, so that a failure there closes the storage. A size of 1000
    // refuses an announced 1200 before a byte is written.
    sink_ = storage;
    // A file that was given its size takes no more: a longer body is not the file that was meant.
    if (!reader_->limitBody(storage->GetSize())) return failReceiving();
    state_ = State::AwaitingBody;
}

// The transport is idle before the listener hears, since that may send the next message at once.
void JXFHTTPMessageTransport::finishReceiving() {
    // A file that was given its size is not had whole from a shorter body, as when the connection that ends it closes
    // early.
    if (reader_->endedShort()) return failReceiving();
    const auto message = reader_->message();
    closeBodies();
    state_ = State::Idle;
    // 303 is an answer to act on, though its body was dropped. Other codes reach the listener as
    // HTE_Error with the message, even if it arrived whole.
    const bool wanted = carriesContent(message) || codeOf(message) == JXFHTTPResponse::SeeOther;
    sendEvent(wanted ? HTE_MessageReceived : HTE_Error, message);
}

void JXFHTTPMessageTransport::failReceiving() {
    // A body cut short by the close comes here already idle, and a second abort would post
    // HTE_Disconnect twice.
    if (state_ != State::Idle) abort();
    sendEvent(HTE_Error, reader_->message());
}
