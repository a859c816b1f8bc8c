#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "http/VKTPHttpClient.h"
#include "http/VKTPHttpCookies.h"
#include "http/VKTPHttpCsEnvelope.h"
#include "support/VKTPTimer.h"
#include "transport/VKTPChunkCollector.h"
#include "vktp/JXFXMLDocument.h"
#include "vktp/VKTPTransportConfigurator.h"

/// One request of either channel, kept across its retries.
struct VKTPHttpCsRequestHolder {
    /// Absent for a long poll.
    VKTPMessagePtr message;
    JXFSharedPtr<VKTPHttpClient> client;
    unsigned retriesMade = 0;
    /// The try on its way has had no answer in time and counts as failed already: only a success still matters.
    bool timedOut = false;
};

/// Carries messages to the server's HTTP front end, for networks where raw TCP does not get through.
///
/// The POST channel sends one message at a time, each in a request of its own. The GET channel keeps one long poll
/// (on the wire also a POST) open, which the server answers when it has messages. A poll without an answer for a while
/// is replaced, as a keep-alive replaces it.
class VKTPHttpCsTransport : public VKTPTransport {
public:
    static const char* const MessageTimeoutEvent;
    static const char* const PostChannelRetryTimer;
    static const char* const GetChannelRetryTimer;
    static const char* const LongPollDeadlineEvent;

    /// Without a configurator it makes one of its own.
    explicit VKTPHttpCsTransport(JXFSharedPtr<VKTPConfigurationDatabase> configuration,
                                 JXFSharedPtr<VKTPTransportConfigurator> configurator = nullptr);
    ~VKTPHttpCsTransport() override;

    /// Reports the connection at once; the first message opens the session with the server.
    void beginSession(JXFError& error) override;
    /// A message that is on its way still gets its outcome.
    void endSession() override;
    bool isConnected() const override { return connected_; }
    /// Whether a message is on its way, whose outcome is still to come; also after the end of the session.
    bool isPosting() const { return post_.has_value(); }
    /// A keep-alive is not sent: it renews the long poll.
    bool sendMessage(const VKTPMessagePtr& message) override;
    void setCookies(const JXFStringPtr& t, const JXFStringPtr& o) override { cookies_.setLoginCookies(t, o); }
    virtual void setCookieList(const std::set<JXFStringPtr, JXFString::less>& list) {
        cookies_.setFurtherCookies(list);
    }

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

protected:
    using MessageNodes = std::map<VKTPMessagePtr, JXFSharedPtr<JXFXMLNode>>;

    JXFConstStringPtr loggingName() const override { return JXFString::make("com.vktp.transport.http"); }
    JXFSharedPtr<JXFBuffer<char>> makeNetPacket(const JXFSharedPtr<const VKTPMessage>& message) override;
    bool isNetworkConnected() const override { return isConnected(); }

    /// For derived transports: reads a reply, and gives its messages with their elements in place of posting them.
    MessageNodes buildVktpMessage2NodeMap(const JXFSharedPtr<JXFXMLDocument>& reply);

private:
    using Holder = VKTPHttpCsRequestHolder;
    enum class Reply { Read, Unreadable, Refused, SessionOver };
    struct Reading {
        const char* reader;
        JXFLogLevel oversizeLevel;
        bool counted;
        std::function<void(const VKTPMessagePtr&, const JXFSharedPtr<JXFXMLNode>&)> deliver;
    };

    // VKTPHttpCsTransport.cpp: the two channels
    void doSendMessage();
    void sendNextMessage();
    void establishGetChannel();
    void renewUnansweredPoll();
    void execute(Holder& holder, const JXFSharedPtr<VHTTPRequest>& request, JXFError& error);
    void onAnswer(const JXFEvent& event);
    Reply processHttpResponse(const VKTPHttpClient& client, JXFError& error);
    void requestAnswered(const Holder& holder, Reply reply);
    void retryRequest(Holder& holder, const JXFError& error);
    void timeOut(Holder& holder);
    void requestFailed(const Holder& holder, const JXFError& error);
    void finishPost(const JXFError& error);
    VKTPMessagePtr resetRequestState();
    void disconnect();

    // VKTPHttpCsTransportTexts.cpp: requests and replies
    JXFSharedPtr<VHTTPRequest> createHttpRequest(const VKTPMessage* message, JXFSharedPtr<JXFBuffer<char>> envelope);
    JXFSharedPtr<VHTTPRequest> createFullRequest(const VKTPMessagePtr& message);
    void logEnvelope(const VKTPMessage& message, std::string_view envelope) const;
    Reply parseMessageData(std::string_view body);
    Reply readReply(const JXFXMLNode& root, const Reading& reading);
    bool acceptSessionValues(const JXFXMLNode& root, const char* reader);
    Reply readPacket(const JXFSharedPtr<JXFXMLNode>& element, const Reading& reading);

    const JXFSharedPtr<VKTPConfigurationDatabase> configuration_;
    const JXFSharedPtr<VKTPTransportConfigurator> configurator_;
    bool connected_ = false;
    VKTPHttpCsSession session_;
    VKTPHttpCookies cookies_;
    JXFStringPtr mainUserId_;
    VKTPChunkCollector chunks_;

    std::optional<Holder> post_;
    std::deque<VKTPMessagePtr> postQueue_;
    std::optional<Holder> get_;
    VKTPTimer messageTimeout_{MessageTimeoutEvent, VKTPTimer::once};
    VKTPTimer postRetry_{PostChannelRetryTimer, VKTPTimer::once};
    VKTPTimer getRetry_{GetChannelRetryTimer, VKTPTimer::once};
    VKTPTimer pollDeadline_{LongPollDeadlineEvent, VKTPTimer::once};
};
