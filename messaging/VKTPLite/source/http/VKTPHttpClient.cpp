#include "http/VKTPHttpClient.h"

#include "jxf/Log/JXFLog.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPTimer.h"

const char* const VKTPHttpClient::ResponseEvent = "VKTPHttpClient::ResponseEvent";
const char* const VKTPHttpClient::SuccessEvent = "VKTPHttpClient::SuccessEvent";
const char* const VKTPHttpClient::FailureEvent = "VKTPHttpClient::FailureEvent";
const char* const VKTPHttpClient::SendProgressEvent = "VKTPHttpClient::SendProgressEvent";
const char* const VKTPHttpClient::ReceiveProgressEvent = "VKTPHttpClient::ReceiveProgressEvent";
const char* const VKTPHttpClient::ProxyAuthenticationEvent = "VKTPHttpClient::ProxyAuthenticationEvent";

VKTPHttpClient::~VKTPHttpClient() { cancel(); }

void VKTPHttpClient::execute(const JXFSharedPtr<VHTTPRequest>& request, JXFError& error) {
    if (error.failed()) return;
    const auto url = request ? request->URL() : nullptr;
    if (!url || !url->scheme()) {
        error = JXFCommonErrors::FND_commonInvalidParameter;
        return;
    }
    cancel();
    request->setHeader("Connection", "Close");
    const auto configuration = makeConfiguration(error);
    if (error.failed()) return;

    if (request->body()) request->setBody(watch(request->body()));
    client_ = jxfMake<VHTTPClient>();
    client_->setConfiguration(configuration);
    client_->setListener(this);
    client_->connect(url->host(), request->port(), error);
    client_->executeRequest(url->requestText(), request, error);
    if (!error.failed()) request_ = request;
}

JXFSharedPtr<VHTTPConnectionConfig> VKTPHttpClient::makeConfiguration(JXFError& error) {
    if (!connection_) connection_ = JXFTCPConnection::createNetworkConnection();
    auto configuration = jxfMake<VHTTPConnectionConfig>();
    configuration->setTransport(connection_);
    configuration->setUseSystemSettings(useSystemProxySettings_);
    if (useSystemProxySettings_ || !proxy_) return configuration;

    configuration->setProxyConnectionString(proxy_, error);
    if (proxyUserName_) configuration->setProxyUserName(proxyUserName_);
    if (proxyUserName_ && proxyPassword_) configuration->setProxyPassword(proxyPassword_);
    return configuration;
}

JXFSharedPtr<VKTPProgressWrapperStream> VKTPHttpClient::watch(const JXFSharedPtr<JXFStream>& stream) {
    auto wrapper = stream.dynamicCast<VKTPProgressWrapperStream>();
    if (!wrapper) wrapper = jxfMake<VKTPProgressWrapperStream>(stream);
    wrapper->setProgressListener(this);
    return wrapper;
}

void VKTPHttpClient::cancel() {
    if (const auto client = std::exchange(client_, nullptr)) client->close();
    resetAll();
}

void VKTPHttpClient::resetAll() {
    copier_.reset();
    sink_.reset();
    buffer_.reset();
    response_.reset();
}

// Each branch names its source, because the parts of an abandoned exchange may still have events in the queue.
void VKTPHttpClient::processEvent(JXFSharedPtr<JXFEvent> event) {
    const char* const code = event->eventCode();
    if (comesFrom(*event, sink_)) {
        if (code == VKTPProgressWrapperStream::WriteProgressEvent)
            postEvent(ReceiveProgressEvent, response_, event->eventParameter());
    } else if (client_ && request_ && comesFrom(*event, request_->body())) {
        postEvent(SendProgressEvent, request_, event->eventParameter());
    } else if (comesFrom(*event, client_) && code == VHTTPClient::ResponseEvent) {
        consume(event->eventData().dynamicCast<VHTTPResponse>());
    } else if (comesFrom(*event, copier_) && code == JXFStreamDumper::CompleteEvent) {
        JXF_LOG_DEBUG(logger_, "Finished consuming stream");
        copier_.reset();
        postEvent(SuccessEvent, response_);
    } else if (comesFrom(*event, client_) || comesFrom(*event, copier_)) {
        fail(JXFCommonErrors::FND_commonUnknownError);
    }
}

void VKTPHttpClient::consume(const JXFSharedPtr<VHTTPResponse>& response) {
    response_ = response;
    // An error page must not end up in the caller's file.
    if (bodyStream_ && response->code() == VHTTPResponse::ok) {
        sink_ = watch(bodyStream_);
    } else {
        buffer_ = jxfMake<JXFBuffer<char>>();
        sink_ = watch(jxfMake<JXFBufferStream<char>>(buffer_, largestBufferedBody));
    }

    JXFError error;
    copier_ = jxfMake<JXFStreamDumper>(false);
    copier_->setListener(this);
    copier_->setStreams(response->body(), sink_, error);
    copier_->dump(error);
    if (error.failed())
        fail(error);
    else
        postEvent(ResponseEvent, response);
    JXF_LOG_DEBUG(logger_, "Got http response, consuming stream");
}

void VKTPHttpClient::fail(const JXFError& error) {
    cancel();
    postEvent(FailureEvent, jxfMake<JXFEventDataHolder<JXFError>>(error));
}

JXFSharedPtr<VHTTPResponse> VKTPHttpClient::response(JXFError& error) const {
    if (!response_ && !error.failed()) error = VHTTPErrors::InvalidState;
    return error.failed() ? nullptr : response_;
}

JXFSharedPtr<JXFBuffer<char>> VKTPHttpClient::body(JXFError& error) const {
    if (response(error) && !buffer_) error = VHTTPErrors::InvalidState;
    return error.failed() ? nullptr : buffer_;
}

unsigned VKTPHttpClient::code(JXFError& error) const { return response(error) ? response_->code() : 0; }

JXFConstStringPtr VKTPHttpClient::codeString(JXFError& error) const {
    return response(error) ? JXFString::make(response_->codeString()) : nullptr;
}
