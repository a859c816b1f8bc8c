#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "vktp/VKTPTransportConfigurator.h"

class VKTPHttpCookies;
class VKTPTimer;

/// Carries each message as a binary packet in an HTTP POST of its own; the reply brings the server's packets.
///
/// The library never chooses it: it is for applications. It does not poll by itself. The server's wishes for polling
/// arrive as VTE_ConnectionFeedback ("HTTPStatusPollingInterval", "HTTPMsgPollingInterval", in seconds), and the owner
/// decides when to send. After VTE_RetryQueueMessage the owner hands that message over again; later ones wait for it.
/// A request that the server leaves unanswered for 30 seconds fails with FND_netConnectionTimeout, and the next goes.
class VKTP_API VKTPHTTPTransport : public VKTPTransport {
public:
    VKTPHTTPTransport();
    ~VKTPHTTPTransport() override;

    /// Needed before the first message.
    void setConfigurator(JXFSharedPtr<VKTPTransportConfigurator> configurator) { configurator_ = configurator; }
    /// The path of every request.
    virtual void setPostResource(const JXFConstStringPtr& path) { postResource_ = JXFString::make(path); }
    /// Cookies besides the two of the login, each as "name=value".
    virtual void setCookieList(const std::set<JXFStringPtr, JXFString::less>& cookies);

    /// Reports the connection at once, without any traffic.
    void beginSession(JXFError& error) override;
    /// A request that is on its way still gets its outcome; a message back with the owner for a retry, and those that
    /// wait, are cancelled.
    void endSession() override;
    bool isConnected() const override { return connected_; }
    bool sendMessage(const VKTPMessagePtr& message) override;
    void setCookies(const JXFStringPtr& tCookie, const JXFStringPtr& oCookie) override;

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

protected:
    JXFConstStringPtr loggingName() const override { return JXFString::make("com.vktp.transport.http"); }
    bool isNetworkConnected() const override { return isConnected(); }

private:
    static constexpr unsigned defaultStatusInterval = 300;
    static constexpr unsigned defaultMessageInterval = 30;

    JXFSharedPtr<JXFBuffer<char>> packetFor(const VKTPMessage& message);
    std::optional<std::uint16_t> serverPort() const;
    void startRequest();
    void retryRequest(const JXFError& error);
    void requestSucceeded();
    void requestFailed(const JXFError& error);
    void resetRequestState();

    void parseContent(std::string_view body);
    void parseControlWord(unsigned statusMinutes, unsigned messageSeconds);
    void changeInterval(unsigned& interval, unsigned seconds, const char* setting, const char* kind);
    bool parseMessageData(unsigned count, std::string_view packets);
    bool receivePacket(VKTPMessageHeader header, std::string_view body);
    void storeIdsAndCookies(const VKTPMessage& message);

    JXFSharedPtr<VKTPTransportConfigurator> configurator_;
    JXFStringPtr postResource_;
    JXFStringPtr serverHost_;
    bool connected_ = false;
    const std::unique_ptr<VKTPHttpCookies> cookies_;
    JXFStringPtr webId_;
    JXFStringPtr mainUserId_;

    VKTPMessagePtr current_;
    /// Absent while the current message is back with the owner for a retry.
    JXFSharedPtr<VKTPHttpClient> client_;
    /// Runs while a request is on its way.
    const std::unique_ptr<VKTPTimer> requestTimer_;
    unsigned retryCount_ = 0;
    std::deque<VKTPMessagePtr> queue_;
    std::optional<std::string> chunks_;

    unsigned statusInterval_ = defaultStatusInterval;
    unsigned messageInterval_ = defaultMessageInterval;
    unsigned lastServerMessageInterval_ = 0;
    bool messageIntervalFromServer_ = false;
};
