#pragma once

#include "transport/VKTPPortSelector.h"
#include "vktp/VKTPClientObserver.h"

/// The service's connection to the server, for one logon and its retries. It turns the transport's events into calls
/// on its observer. Without a transport, messages are dropped.
class VKTPClient : public JXFEventListener, public VKTPPortSelectorObserver {
public:
    using Configuration = JXFSharedPtr<VKTPConfigurationDatabase>;

    explicit VKTPClient(unsigned instanceId) : instanceId_(instanceId) {}

    void initLogger(const JXFSharedPtr<JXFLogLogger>& parent, const JXFStringPtr& name);
    void setObserver(JXFWeakPtr<VKTPClientObserver> observer) { observer_ = std::move(observer); }

    /// Both give up an earlier connection first. An empty server means the configured one.
    ///@{
    void connect(const Configuration& configuration, const JXFConstStringPtr& server, int attempt, JXFError& error);
    void connectViaPortSelector(const Configuration& configuration, const JXFConstStringPtr& server, JXFError& error);
    ///@}
    /// Ends the connection, or the search for one; the observer hears nothing more of it but what becomes of a message
    /// still on its way.
    void disconnect();
    /// Whether an ended connection may still owe the observer the outcome of a message.
    bool owesOutcomes() const { return !retiring_.empty(); }
    /// Gives the observer, right now, what the connection still holds for it.
    void deliverPendingEvents();

    unsigned getSessionID() const { return transport_ ? transport_->getSessionID() : 0; }
    void setCookies(const JXFStringPtr& tCookie, const JXFStringPtr& oCookie);
    void sendMessage(const VKTPMessagePtr& message);

    /// Changes a conversation's theme.
    void sendBkdMessage(const VKTPIdentityPtr& sender, const VKTPIdentityPtr& target, int bkdFlag,
                        const JXFStringPtr& bkdId);
    /// Sends a message to the theme at the other end.
    void sendBkdRPCMessage(const VKTPIdentityPtr& sender, const VKTPIdentityPtr& target, const JXFStringPtr& bkdId,
                           int flag, const JXFStringPtr& message);

    void processEvent(JXFSharedPtr<JXFEvent> event) override;
    void onPortSelected(const JXFSharedPtr<VKTPNetworkController>& transport, std::uint16_t port) override;
    void onPortSelectionFailed(const JXFError& error) override;

private:
    void processIncoming(VKTPClientObserver& observer, const VKTPMessagePtr& message);
    void releaseSettled();

    const unsigned instanceId_;
    JXFWeakPtr<VKTPClientObserver> observer_;
    JXFStringPtr name_;
    JXFSharedPtr<JXFLogLogger> logger_;
    JXFSharedPtr<VKTPPortSelector> portSelector_;
    JXFSharedPtr<VKTPNetworkController> transport_;
    /// Ended, but with the outcome of a message still to come.
    std::vector<JXFSharedPtr<VKTPNetworkController>> retiring_;
    /// Of the last connect without the port selector.
    std::uint16_t port_ = 0;
};
