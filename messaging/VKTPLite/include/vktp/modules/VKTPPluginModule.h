#pragma once

#include "vktp/VKTPModule.h"
#include "vktp/VKTPUserRecords.h"

enum VKTP_PluginAction : std::int32_t {
    VKTP_PLUGIN_INVITE = 1,
    VKTP_PLUGIN_ACCEPT,
    VKTP_PLUGIN_DECLINE,
    VKTP_PLUGIN_CANCEL,
    VKTP_PLUGIN_CLOSE,
    VKTP_PLUGIN_LOADED,
    VKTP_PLUGIN_UNLOADED,
};

/// `local` is always one of the account's profiles and `remote` the sender. A number that did not come is -1.
class VKTP_API VKTPPluginObserver : public virtual JXFObject {
public:
    using Plugin = JXFSharedPtr<VKTPPluginInfo>;

    virtual void onPluginPresence(VKTPIdentityPtr user, Plugin plugin, int available) = 0;
    virtual void onPluginPresenceError(Plugin plugin, int available, int errorCode) = 0;
    virtual void onApplicationMessage(VKTPIdentityPtr local, VKTPIdentityPtr remote, JXFConstStringPtr appId,
                                      JXFConstStringPtr cookie, JXFConstStringPtr message, int sequenceNumber) = 0;
    /// `action` is a VKTP_PluginAction.
    virtual void onSessionInitiation(VKTPIdentityPtr local, VKTPIdentityPtr remote, Plugin plugin,
                                     JXFConstStringPtr cookie, int action) = 0;
    virtual void onSessionInitiationError(VKTPIdentityPtr local, VKTPIdentityPtr remote, JXFConstStringPtr cookie,
                                          int errorCode) = 0;
};

/// Carries the traffic of add-on applications. It keeps no sessions: both ends name one by a text of their choosing,
/// the cookie, and match answers to invitations themselves.
///
/// Any thread may call it. Every identity and plugin must be set. Without a service, requests do nothing.
class VKTP_API VKTPPluginModule : public VKTPModuleWithObserver<VKTPPluginObserver> {
public:
    using Plugin = VKTPPluginObserver::Plugin;
    using User = const VKTPIdentityPtr&;
    using Text = const JXFConstStringPtr&;

    static constexpr const char* VKTP_MODULE_NAME = "com.orsolo.vktp.plugin";

    VKTPPluginModule() : VKTPModuleWithObserver(VKTP_MODULE_NAME) {}

    /// @name The steps of a session
    ///@{
    void sendInvite(User from, User to, const Plugin& plugin, Text cookie) {
        _sendSessionInitiationMessage(from, to, plugin, cookie, VKTP_PLUGIN_INVITE);
    }
    void sendAccept(User from, User to, const Plugin& plugin, Text cookie) {
        _sendSessionInitiationMessage(from, to, plugin, cookie, VKTP_PLUGIN_ACCEPT);
    }
    void sendDecline(User from, User to, const Plugin& plugin, Text cookie) {
        _sendSessionInitiationMessage(from, to, plugin, cookie, VKTP_PLUGIN_DECLINE);
    }
    void sendCancel(User from, User to, const Plugin& plugin, Text cookie) {
        _sendSessionInitiationMessage(from, to, plugin, cookie, VKTP_PLUGIN_CANCEL);
    }
    void sendClose(User from, User to, const Plugin& plugin, Text cookie) {
        _sendSessionInitiationMessage(from, to, plugin, cookie, VKTP_PLUGIN_CLOSE);
    }
    void sendLoaded(User from, User to, const Plugin& plugin, Text cookie) {
        _sendSessionInitiationMessage(from, to, plugin, cookie, VKTP_PLUGIN_LOADED);
    }
    void sendUnloaded(User from, User to, const Plugin& plugin, Text cookie) {
        _sendSessionInitiationMessage(from, to, plugin, cookie, VKTP_PLUGIN_UNLOADED);
    }
    /// Refuses a session at the level of the protocol.
    void sendHandshakeError(User from, User to, Text cookie, unsigned errorCode);
    ///@}

    /// A message within a session. It takes a direct connection where there is one.
    ///@{
    void sendMessage(User from, User to, Text appId, Text cookie, Text message);
    void sendMessage(User from, User to, Text appId, Text cookie, Text message, unsigned sequenceNumber);
    ///@}

    /// Announces which plugins the local user has.
    ///@{
    void sendPluginsPresence(const std::vector<Plugin>& plugins, bool available);
    void sendPluginPresence(const Plugin& plugin, bool available) { sendPluginsPresence({plugin}, available); }
    ///@}

protected:
    void processMessage(VKTPMessagePtr message) override;
    void _sendSessionInitiationMessage(User from, User to, const Plugin& plugin, Text cookie, int action);

private:
    bool isForUs(const VKTPIdentityPtr& local, const VKTPIdentityPtr& remote) const;
    void handleSessionInitiation(const VKTPMessage& message) const;
    void handleApplicationMessage(const VKTPMessage& message) const;
    void handleApplicationPresence(const VKTPMessage& message) const;
    void handleBuddyInfo(const VKTPMessage& message) const;
};
