/*
 * Serves one request on one connection and then shuts it down. The transport's events drive it: a
 * request with a body is validated and given storage before the body is read, and a complete
 * request is answered with a resource, a plain success or an error page. Once the answer is out,
 * or the peer fails or falls silent, the observer hears one outcome. Flags set while answering
 * decide which, and the finished flag makes later events count for nothing.
 */
#include "vktp/filetransfer/JXFHTTPServerInstance.h"

#include <algorithm>
#include <ctime>

#include "support/VKTPTimer.h"

const char* const JXFHTTPServerInstance::SilenceEvent = "JXFHTTPServerInstance::SilenceEvent";

namespace {

using Response = JXFHTTPResponse;
using Transport = JXFHTTPMessageTransport;

/// A peer that moves no byte for so long has gone, or holds the file for nothing.
constexpr std::chrono::seconds silenceLimit(30);

bool isServed(const JXFHTTPRequest& request) {
    const auto command = request.GetCommand();
    return command == JXFHTTPRequest::GET || command == JXFHTTPRequest::HEAD || command == JXFHTTPRequest::POST;
}

JXFSharedPtr<Response> makeResponse(int code) {
    auto response = jxfMake<Response>();
    response->SetResponseStatus(code);
    response->AddHeaderField(JXFString::make("Connection"), JXFString::make("close"));
    return response;
}

}  // namespace

JXFHTTPServerInstance::JXFHTTPServerInstance(JXFWeakPtr<JXFHTTPServerDelegate> delegate)
    : delegate_(std::move(delegate)), silence_(std::make_unique<VKTPSilenceTimer>(SilenceEvent, silenceLimit)) {}

JXFHTTPServerInstance::~JXFHTTPServerInstance() = default;

void JXFHTTPServerInstance::Attach(const JXFSharedPtr<JXFNetworkConnection>& connection) {
    // An instance takes one connection in its life: transport_ is not cleared, even by Disconnect.
    if (transport_ || !connection) return;
    // Started before the first byte, so that a peer which connects and sends nothing is ended too.
    silence_->start(this);
    setConnection(connection);
    transport_ = jxfMake<Transport>(connection, true);
    transport_->setListener(this);
    transport_->Connect(JXFString::make(""));
}

void JXFHTTPServerInstance::Disconnect() {
    if (!transport_) return;
    // Set first, so that events still queued or raised by the shutdown are ignored. Called from
    // outside, this tells the observer nothing; finish does that.
    finished_ = true;
    silence_->stop();
    transport_->Disconnect();
}

void JXFHTTPServerInstance::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    if (finished_) return;
    if (silence_->fired(*event, this)) return finish(Outcome::Disconnected);
    // The limit is on silence, not on the whole transfer: five minutes with regular progress are
    // fine, 30 seconds without an event from the transport are not.
    if (comesFrom(*event, transport_)) silence_->start(this);
    // A refusal page that went out counts as Complete unless respond has set resourceFailed_. A
    // peer that leaves after its upload was stored also ends as Complete, whether or not it got
    // the answer.
    if (code == Transport::HTE_NeedContentStorageForRequest)
        prepareStorage(event->eventData().dynamicCast<JXFHTTPRequest>());
    else if (code == Transport::HTE_MessageReceived)
        handleRequest(event->eventData().dynamicCast<JXFHTTPRequest>());
    else if (code == Transport::HTE_ReceiveDataProgress)
        reportProgress(HTTP_MES_RECEIVING);
    else if (code == Transport::HTE_SendDataProgress)
        reportProgress(HTTP_MES_SENDING);
    else if (code == Transport::HTE_MessageSent)
        finish(resourceFailed_ ? Outcome::Error : Outcome::Complete);
    else if (code == Transport::HTE_Disconnect)
        finish(uploadStored_ ? Outcome::Complete : Outcome::Disconnected);
    else if (code == Transport::HTE_Error)
        finish(Outcome::Error);
}

void JXFHTTPServerInstance::prepareStorage(const Request& request) {
    // Without a delegate, or for a method that is not served, the body is dropped and the refusal follows it.
    const auto delegate = delegate_.lock();
    if (!delegate || !isServed(*request)) return;
    // Refused before its body is read, an upload gets no error page; the transport sees that it
    // was disconnected and stops.
    if (!validate(*delegate, request)) return finish(Outcome::Disconnected);
    JXFSharedPtr<JXFDataSource> storage;
    delegate->GetContentStorageForRequest(request, storage, requestId_);
    transport_->SetIncomingContentStorage(storage);
}

void JXFHTTPServerInstance::handleRequest(const Request& request) {
    const auto delegate = delegate_.lock();
    if (!delegate || !isServed(*request))
        sendErrorPage(Response::NotImplemented, request->GetVersion());
    else if (!validate(*delegate, request))
        sendErrorPage(Response::NotFound, request->GetVersion());
    else
        respond(*delegate, request);
}

/// Also false when the observer has ended the request meanwhile.
bool JXFHTTPServerInstance::validate(JXFHTTPServerDelegate& delegate, const Request& request) {
    // A delegate that leaves the status alone refuses the request, since 0 is not OK.
    int status = 0;
    int spare = 0;
    delegate.ValidateRequest(request, status, requestId_, spare);
    if (const auto observer = observer_.lock()) observer->OnNewRequest(jxfRetain(this), request, requestId_);
    return status == Response::OK && !finished_;
}

void JXFHTTPServerInstance::respond(JXFHTTPServerDelegate& delegate, const Request& request) {
    const auto response = makeResponse(Response::OK);
    if (request->GetCommand() == JXFHTTPRequest::POST) {
        int result = 0;
        delegate.PostResourceForRequest(request, result, requestId_);
        // The peer must not take an upload that could not be kept for one that arrived.
        if (result == 0) {
            // Set before the page is sent, because sending can finish within the call and
            // HTE_MessageSent then reads the flag.
            resourceFailed_ = true;
            return sendErrorPage(Response::NotFound, request->GetVersion());
        }
        uploadStored_ = true;
    } else {
        response->SetSendOnlyHeaders(request->GetCommand() == JXFHTTPRequest::HEAD);
        // Asking for the size must not complete the transfer.
        if (response->GetSendOnlyHeaders()) requestId_ = 0;
        JXFSharedPtr<JXFDataSource> resource;
        delegate.GetResourceForRequest(request, resource, requestId_);
        response->SetContent(resource);
    }
    // False when the resource does not open, is too large or the head does not fit. The transport
    // is then still idle, so an error page can go out in its place.
    if (transport_->SendMessage(response)) return;
    resourceFailed_ = true;
    sendErrorPage(Response::NotFound, request->GetVersion());
}

void JXFHTTPServerInstance::sendErrorPage(int code, JXFHTTPMessage::HTTPVersion version) {
    const auto response = makeResponse(code);
    response->SetVersion(version);
    response->AddHeaderField(JXFString::make("Date"), JXFString::make(JXFHTTPMessage::GetDate(std::time(nullptr))));
    response->AddHeaderField(JXFString::make("Content-Type"), JXFString::make("text/html"));

    const std::string reason = response->GetResponseMessage()->c_str();
    const std::string page = "<HTML><HEAD><TITLE>" + std::to_string(code) + ' ' + reason + "</TITLE></HEAD><BODY><H1>" +
                             reason + "</H1><P>There was an error processing your request.</BODY></HTML>";
    response->SetContent(jxfMake<JXFBufferDataSource>(page.data(), static_cast<int>(page.size())));
    transport_->SendMessage(response);
}

// A head of 150 bytes and a body of 100 make 250 sent, reported as 100 of 100. With no known
// total, as for a chunked upload, nothing is reported.
void JXFHTTPServerInstance::reportProgress(JXFHTTPMessageExchangeStatus status) const {
    // A report can outlast its message in the queue; and the bytes sent include the head, which the total does not.
    const unsigned total = transport_->GetBytesTotal();
    if (const auto observer = observer_.lock(); observer && total > 0)
        observer->OnRequestProgress(requestId_, status, std::min(transport_->GetBytesTransferred(), total), total);
}

void JXFHTTPServerInstance::finish(Outcome outcome) {
    // The first outcome wins: a disconnect that follows an error is not reported as well.
    if (finished_) return;
    Disconnect();
    const auto observer = observer_.lock();
    if (!observer) return;
    switch (outcome) {
        case Outcome::Complete: return observer->OnRequestComplete(requestId_, jxfRetain(this), 0);
        case Outcome::Disconnected: return observer->OnDisconnect(requestId_, jxfRetain(this));
        case Outcome::Error: return observer->OnReceiveRequestError(requestId_, jxfRetain(this), 1);
    }
}
