#pragma once

#include "transport/VKTPNetworkController.h"

class VKTPPortSelectorObserver : public virtual JXFObject {
public:
    /// The observer takes over the connected transport and must become its listener.
    virtual void onPortSelected(const JXFSharedPtr<VKTPNetworkController>& transport, std::uint16_t port) = 0;
    virtual void onPortSelectionFailed(const JXFError& error) = 0;
};

/// Tries the login server's ports one after another, each with a time limit, until one connects.
class VKTPPortSelector : public JXFEventListener {
public:
    static const char* const ConnectionTimeout;

    /// An empty server means the configured one.
    VKTPPortSelector(JXFSharedPtr<VKTPConfigurationDatabase> configuration, JXFConstStringPtr server,
                     JXFWeakPtr<VKTPPortSelectorObserver> observer, unsigned instanceId);

    void initLogger(const JXFSharedPtr<JXFLogLogger>& parent, const JXFStringPtr& name);

    /// Unless `error` is set, exactly one call of the observer follows.
    void pollPorts(JXFError& error);
    /// Ends the attempt under way; the observer hears nothing more.
    void cancel();

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    bool tryNextPort(JXFError& error);
    void startAttempt(JXFError& error);
    void startTimer();
    void onConnected();
    void onConnectionFailed();
    void onTimeout();
    void fail(const JXFError& error);

    JXFSharedPtr<VKTPConfigurationDatabase> configuration_;
    JXFConstStringPtr server_;
    JXFWeakPtr<VKTPPortSelectorObserver> observer_;
    unsigned instanceId_;
    JXFStringPtr name_;
    JXFSharedPtr<JXFLogLogger> logger_;

    std::deque<std::uint16_t> untried_;
    std::uint16_t port_ = 0;
    JXFSharedPtr<VKTPNetworkController> attempt_;
    VKTPTimer timer_{ConnectionTimeout, VKTPTimer::once};
};
