// The messages of the library's own small HTTP implementation, and their cookies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vktp/filetransfer/JXFDataSource.h"

/// How far a request has come.
enum JXFHTTPMessageExchangeStatus : int {
    HTTP_MES_STARTED,
    HTTP_MES_SENDING,
    HTTP_MES_RECEIVING,
    /// The library itself never reports this one.
    HTTP_MES_ABORTED,
    HTTP_MES_FAILED,
    HTTP_MES_COMPLETED,
};

class VKTP_API JXFHTTPMessage : public virtual JXFObject {
public:
    enum HTTPVersion { HTTP_0_9, HTTP_1_0, HTTP_1_1, HTTP_1_2 };

    virtual HTTPVersion GetVersion() const { return version_; }
    virtual void SetVersion(HTTPVersion version) { version_ = version; }

    /// The first value of a name stays. Names are case-sensitive, and fields are written in their order.
    virtual void AddHeaderField(const JXFConstStringPtr& name, const JXFConstStringPtr& value);
    /// An empty text when the field is absent.
    virtual JXFStringPtr GetHeaderValue(const JXFConstStringPtr& name) const;
    /// The value of a field of this name in any case of its ASCII letters; an empty pointer when there is none.
    JXFStringPtr FindHeaderValue(const JXFString& name) const;

    /// The body to send, or the storage that received one; may be absent.
    virtual JXFSharedPtr<JXFDataSource> GetContent() const { return content_; }
    virtual void SetContent(JXFSharedPtr<JXFDataSource> content) { content_ = std::move(content); }

    /// Writes the head, and `extra` (which may be null) as the body; the content is only announced.
    /// `length` is the buffer's capacity, and afterwards what the packet needs. False, with nothing written, when
    /// that is more, when a text in the head holds a line end, or for a request of the command OTHER.
    virtual bool MakePacket(char* buffer, int& length, const char* extra, int extraLength) = 0;

    /// Such as "Thu, 01 Jan 2009 00:00:00 GMT"; valid until the thread's next call. A time outside the years 0 to 9999
    /// gives the nearest within them.
    static const char* GetDate(std::int64_t secondsSince1970);
    /// Leaves letters, digits and "$-_.+!*'()," as they are.
    static JXFStringPtr URLEncode(const char* text);
    /// "+" stays, and so does a "%" without two hexadecimal digits.
    static JXFStringPtr URLDecode(const char* text);

protected:
    using Lines = std::vector<std::string>;

    explicit JXFHTTPMessage(HTTPVersion version) : version_(version) {}

    /// Such as "HTTP/1.1".
    std::string versionText() const;
    std::string contentLengthLine(const char* extra, int extraLength) const;
    void appendHeaderFields(Lines& lines) const;
    static bool placePacket(const Lines& head, char* buffer, int& length, const char* extra, int extraLength);

private:
    HTTPVersion version_;
    JXFSharedPtr<JXFDataSource> content_;
    std::map<JXFConstStringPtr, JXFStringPtr, JXFString::less> fields_;
};

class VKTP_API JXFHTTPCookie : public virtual JXFObject {
public:
    void Reset() { *this = JXFHTTPCookie(); }
    /// Reads "name=value; path=...; domain=...; expires=...; secure". Those keys are case-sensitive, and any other
    /// is taken for the name. False for an empty segment.
    bool Parse(const JXFConstStringPtr& text);
    bool ParseAttribute(const JXFConstStringPtr& token);
    /// The cookie with its path, domain and secure attributes, as it goes into a request.
    void GetCookieText(JXFStringPtr& text) const;

    JXFStringPtr GetName() const { return JXFString::make(name_); }
    JXFStringPtr GetDomain() const { return JXFString::make(domain_); }
    void SetDomain(const JXFConstStringPtr& domain) { domain_ = JXFString::make(domain)->view(); }
    /// -1 when the text named an expiry, whose date is not kept; else 0.
    std::int64_t GetExpires() const { return expires_; }

private:
    std::string name_ = "Cookie";
    std::string value_;
    std::string path_ = "/";
    std::string domain_ = ".";
    std::int64_t expires_ = 0;
    bool secure_ = false;
};

class VKTP_API JXFHTTPRequest : public JXFHTTPMessage {
public:
    /// OTHER is any other method of a received request; a request with it is never sent.
    enum RequestCommand { GET, PUT, POST, HEAD, OTHER };
    static constexpr std::uint16_t defaultPort = 80;

    explicit JXFHTTPRequest(HTTPVersion version = HTTP_1_1) : JXFHTTPMessage(version) {}

    /// The path is sent as it stands, with any query. That of a received request is decoded, and has none.
    void SetCommand(RequestCommand command, const JXFConstStringPtr& path);
    RequestCommand GetCommand() const { return command_; }
    JXFStringPtr GetPath() const { return JXFString::make(path_); }
    /// The command for a method's name in any letter case; nothing for OTHER.
    static std::optional<RequestCommand> CommandNamed(const JXFString& method);

    void SetHost(const JXFConstStringPtr& host, std::uint16_t port);
    void GetHost(JXFStringPtr& host, std::uint16_t& port) const;
    /// The decoded query of a received request; it is never sent.
    JXFStringPtr GetQuery() const { return JXFString::make(query_); }
    void SetQuery(const JXFConstStringPtr& query) { query_ = JXFString::make(query); }
    /// The first cookie of a name stays.
    void AddCookie(const JXFConstStringPtr& name, const JXFSharedPtr<const JXFHTTPCookie>& cookie);

    bool MakePacket(char* buffer, int& length, const char* extra, int extraLength) override;

private:
    RequestCommand command_ = GET;
    JXFConstStringPtr path_;
    JXFConstStringPtr host_;
    std::uint16_t port_ = defaultPort;
    JXFConstStringPtr query_;
    std::map<JXFConstStringPtr, JXFSharedPtr<const JXFHTTPCookie>, JXFString::less> cookies_;
};

class VKTP_API JXFHTTPResponse : public JXFHTTPMessage {
public:
    enum Code : int {
        OK = 200,
        Created = 201,
        SeeOther = 303,
        NotFound = 404,
        MethodNotAllowed = 405,
        NotImplemented = 501
    };

    explicit JXFHTTPResponse(HTTPVersion version = HTTP_1_1) : JXFHTTPMessage(version) {}

    void SetResponseStatus(int code, const JXFConstStringPtr& message);
    /// With the code's standard reason.
    void SetResponseStatus(int code);
    int GetResponseCode() const { return code_; }
    JXFStringPtr GetResponseMessage() const { return message_; }

    /// For the answer to HEAD: the content's size is announced, but `GetContent` hides it.
    void SetSendOnlyHeaders(bool onlyHeaders) { onlyHeaders_ = onlyHeaders; }
    bool GetSendOnlyHeaders() const { return onlyHeaders_; }
    JXFSharedPtr<JXFDataSource> GetContent() const override;

    bool MakePacket(char* buffer, int& length, const char* extra, int extraLength) override;

private:
    bool onlyHeaders_ = false;
    int code_ = 0;
    JXFStringPtr message_;
};

/// Files cookies by domain and name. Only those of the service's domain are ever sent, and only to hosts in it.
class VKTP_API JXFHTTPCookieJar : public virtual JXFObject {
public:
    /// The build's VKTP_SERVICE_DOMAIN behind a dot.
    static JXFStringPtr ServiceDomain();

    /// `domain` replaces any that the text names. A text that cannot be parsed is ignored.
    void AddCookie(const JXFConstStringPtr& text, const JXFConstStringPtr& domain);
    /// Replaces a cookie of the same domain and name.
    void StoreCookie(const JXFSharedPtr<JXFHTTPCookie>& cookie);
    /// Set the request's host first.
    void AttachCookies(const JXFSharedPtr<JXFHTTPRequest>& request) const;
    /// Does nothing: the jar keeps its cookies for life.
    void Clear() {}

private:
    using Cookies = std::map<JXFStringPtr, JXFSharedPtr<JXFHTTPCookie>, JXFString::less>;

    std::map<JXFStringPtr, Cookies, JXFString::less> domains_;
};
