// An asynchronous HTTP/1.1 client over a JXFNetworkConnection. Everything belongs to the run loop that made it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jxf/IO/JXFStream.h"
#include "jxf/Network/JXFNetworkConnection.h"
#include "jxf/Util/JXFURL.h"

struct VHTTPErrors {
    static const void* const InvalidState;
    /// The TLS handshake failed, as it does for a certificate that is not trusted or not the host's.
    static const void* const SecureChannelFailure;
};

class VHTTPURL : public JXFURL {
public:
    static JXFSharedPtr<VHTTPURL> make(const char* scheme, const JXFConstStringPtr& host, std::uint16_t port,
                                       const JXFConstStringPtr& path);

    /// What a request line asks for: the path with its query, "/" at the least.
    JXFStringPtr requestText() const;
    bool isSecure() const;
};

class VHTTPRequest : public virtual JXFObject {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    JXFSharedPtr<const VHTTPURL> URL() const { return url_; }
    void setURL(JXFSharedPtr<const VHTTPURL> url) { url_ = std::move(url); }

    /// "GET" by default.
    const std::string& method() const { return method_; }
    void setMethod(std::string method) { method_ = std::move(method); }

    /// These are the URL's unless they were set.
    ///@{
    JXFStringPtr path() const;
    void setPath(std::string_view path) { path_ = JXFString::make(path); }
    JXFConstStringPtr host() const;
    void setHost(const JXFConstStringPtr& host) { host_ = JXFString::make(host); }
    std::uint16_t port() const;
    ///@}

    const Headers& headers() const { return headers_; }
    /// Replaces a header of the same name in any letter case. Content-Length is the client's business.
    void setHeader(std::string_view name, const JXFString& value);

    /// The stream must know its length. The client becomes its listener.
    JXFSharedPtr<JXFStream> body() const { return body_; }
    void setBody(JXFSharedPtr<JXFStream> body) { body_ = std::move(body); }

private:
    JXFSharedPtr<const VHTTPURL> url_;
    std::string method_ = "GET";
    JXFStringPtr path_;
    JXFStringPtr host_;
    Headers headers_;
    JXFSharedPtr<JXFStream> body_;
};

class VHTTPResponse : public virtual JXFObject {
public:
    static constexpr unsigned ok = 200;

    VHTTPResponse(unsigned code, JXFConstStringPtr reason, JXFSharedPtr<JXFStream> body)
        : code_(code), reason_(std::move(reason)), body_(std::move(body)) {}

    unsigned code() const { return code_; }
    JXFConstStringPtr codeString() const { return reason_; }
    /// The body as it comes off the connection; it can be read as long as the client lives. `length` is that of the
    /// whole body, when the server announced one. A truncated body is a read error and a JXFStream::ErrorEvent.
    JXFSharedPtr<JXFStream> body() const { return body_; }

private:
    unsigned code_;
    JXFConstStringPtr reason_;
    JXFSharedPtr<JXFStream> body_;
};

/// How to reach the server.
class VHTTPConnectionConfig : public virtual JXFObject {
public:
    /// The client shuts the connection down, becomes its listener and connects it. It may serve one client after
    /// another.
    void setTransport(JXFSharedPtr<JXFNetworkConnection> transport) { transport_ = std::move(transport); }
    /// Takes the proxy from the variables http_proxy, https_proxy and no_proxy, in place of the one set here.
    void setUseSystemSettings(bool use) { useSystemSettings_ = use; }
    /// "host:port"
    void setProxyConnectionString(const JXFConstStringPtr& text, JXFError& error);
    void setProxyUserName(const JXFConstStringPtr& name) { proxy_.user = JXFString::make(name)->view(); }
    void setProxyPassword(const JXFConstStringPtr& password) { proxy_.password = JXFString::make(password)->view(); }
    /// By default the chain is checked against OpenSSL's trust store, and the name against the host.
    void setIgnoreInvalidCertificates(bool ignore) { ignoreInvalidCertificates_ = ignore; }

    struct Proxy {
        std::string address;  ///< empty when there is none
        std::string user;
        std::string password;
    };

    Proxy proxyFor(std::string_view host, bool secure) const;
    const JXFSharedPtr<JXFNetworkConnection>& transport() const { return transport_; }
    bool ignoresInvalidCertificates() const { return ignoreInvalidCertificates_; }

private:
    JXFSharedPtr<JXFNetworkConnection> transport_;
    bool useSystemSettings_ = false;
    Proxy proxy_;
    bool ignoreInvalidCertificates_ = false;
};

class VHTTPExchange;

/// One exchange: configure, set the listener, `connect`, `executeRequest`. It posts one of its two events, has no time
/// limit and follows no redirect.
class VHTTPClient : public virtual JXFEventEmitter {
public:
    /// The head has arrived; the data is the VHTTPResponse. A success waits until the whole request has been sent.
    static const char* const ResponseEvent;
    /// The data is a JXFEventDataHolder<JXFError>.
    static const char* const FailureEvent;

    static void jxfInit();
    static void jxfDestroy(int /*waitForThreads*/) {}

    VHTTPClient();
    ~VHTTPClient() override;

    virtual void setConfiguration(JXFSharedPtr<const VHTTPConnectionConfig> configuration);
    /// Names the server. The connection is made by `executeRequest`, whose URL decides about TLS and the proxy.
    void connect(const JXFConstStringPtr& host, std::uint16_t port, JXFError& error);
    /// Returns at once. `text` is the request's target, by default its path. Whatever could break out of its place
    /// in the head, such as a line end in a header, is refused with FND_commonInvalidParameter.
    void executeRequest(const JXFConstStringPtr& text, const JXFSharedPtr<VHTTPRequest>& request, JXFError& error);
    /// Abandons the exchange and shuts its connection down, as releasing the client does. Safe inside its events.
    void close();

private:
    JXFSharedPtr<const VHTTPConnectionConfig> configuration_;
    std::string host_;
    std::uint16_t port_ = 0;
    JXFSharedPtr<VHTTPExchange> exchange_;
};
