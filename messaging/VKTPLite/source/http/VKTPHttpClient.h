#pragma once

#include "http/VKTPHttpStreams.h"
#include "jxf/IO/JXFStreamDumper.h"
#include "jxf/Log/JXFLogLogger.h"
#include "vhttp/VHTTP.h"

/// Runs one HTTP exchange at a time and collects the response's body. It has no time limit: each user has its own.
/// Releasing it abandons the exchange.
class VKTPHttpClient : public virtual JXFEventListener, public virtual JXFEventEmitter {
public:
    /// The head has arrived, then the whole body; both carry the VHTTPResponse, whatever its status.
    ///@{
    static const char* const ResponseEvent;
    static const char* const SuccessEvent;
    ///@}
    /// Carries a JXFEventDataHolder<JXFError>.
    static const char* const FailureEvent;
    /// Carry the request or the response; the parameter is the bytes of the body so far.
    ///@{
    static const char* const SendProgressEvent;
    static const char* const ReceiveProgressEvent;
    ///@}
    /// Never posted: a proxy's refusal is a response or a failure like any other.
    static const char* const ProxyAuthenticationEvent;

    /// An exchange fails when its body would make the client's own buffer larger than this.
    static constexpr unsigned largestBufferedBody = 16 << 20;

    /// The logger may be absent.
    explicit VKTPHttpClient(JXFSharedPtr<JXFLogLogger> logger) : logger_(std::move(logger)) {}
    ~VKTPHttpClient() override;

    /// A plain TCP connection by default.
    void setConnection(JXFSharedPtr<JXFNetworkConnection> connection) { connection_ = std::move(connection); }
    void setUseSystemProxySettings(bool use) { useSystemProxySettings_ = use; }
    void setProxyConnectionString(JXFConstStringPtr text) { proxy_ = std::move(text); }
    void setProxyUserName(JXFConstStringPtr name) { proxyUserName_ = std::move(name); }
    void setProxyPassword(JXFConstStringPtr password) { proxyPassword_ = std::move(password); }
    /// Takes the body of a 200 response in place of the client's own buffer.
    void setBodyStream(JXFSharedPtr<JXFStream> sink) { bodyStream_ = std::move(sink); }

    /// Abandons the previous exchange and returns at once.
    void execute(const JXFSharedPtr<VHTTPRequest>& request, JXFError& error);
    /// Abandons the exchange now, though queued events may keep the client alive a little longer.
    void cancel();

    JXFSharedPtr<const VHTTPRequest> request() const { return request_; }
    /// Without a response, or without the client's own buffer, these give VHTTPErrors::InvalidState.
    ///@{
    JXFSharedPtr<VHTTPResponse> response(JXFError& error) const;
    JXFSharedPtr<JXFBuffer<char>> body(JXFError& error) const;
    unsigned code(JXFError& error) const;
    JXFConstStringPtr codeString(JXFError& error) const;
    ///@}

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    JXFSharedPtr<VHTTPConnectionConfig> makeConfiguration(JXFError& error);
    JXFSharedPtr<VKTPProgressWrapperStream> watch(const JXFSharedPtr<JXFStream>& stream);
    void consume(const JXFSharedPtr<VHTTPResponse>& response);
    void fail(const JXFError& error);
    void resetAll();

    JXFSharedPtr<JXFLogLogger> logger_;
    JXFSharedPtr<JXFNetworkConnection> connection_;
    bool useSystemProxySettings_ = false;
    JXFConstStringPtr proxy_;
    JXFConstStringPtr proxyUserName_;
    JXFConstStringPtr proxyPassword_;
    JXFSharedPtr<JXFStream> bodyStream_;

    JXFSharedPtr<VHTTPClient> client_;
    JXFSharedPtr<VHTTPRequest> request_;
    JXFSharedPtr<VHTTPResponse> response_;
    JXFSharedPtr<JXFStreamDumper> copier_;
    JXFSharedPtr<JXFStream> sink_;
    JXFSharedPtr<JXFBuffer<char>> buffer_;
};
