#pragma once

#include <atomic>

#include "vktp/VKTPModule.h"
#include "vktp/VKTPUserRecords.h"

/// `current` is the local user, or the profile of it that made the request.
class VKTP_API VKTPBuddyManagementObserver : public virtual JXFObject {
public:
    virtual void onBuddyList(JXFSharedPtr<VKTPBuddyListData> list) = 0;

    /// A user whom we asked to add has answered.
    ///@{
    virtual void onAuthorizationAccepted(VKTPIdentityPtr user) = 0;
    virtual void onAuthorizationDeclined(VKTPIdentityPtr user, JXFStringPtr message) = 0;
    ///@}
    /// `sender` wants to add `target`; answer with `sendAcceptBuddy` or `sendDenyBuddy`. `time` is JXFTime::now.
    virtual void onNewBuddyOf(VKTPIdentityPtr target, VKTPIdentityPtr sender, JXFStringPtr message, std::int64_t time,
                              JXFStringPtr firstName, JXFStringPtr lastName) = 0;

    virtual void onBuddyAdded(VKTPIdentityPtr current, JXFSharedPtr<VKTPUserInfo> buddy, JXFStringPtr group) = 0;
    virtual void onAddBuddyError(VKTPIdentityPtr current, JXFSharedPtr<VKTPUserInfo> buddy, JXFStringPtr group,
                                 int errorCode) = 0;
    virtual void onBuddyRemoved(VKTPIdentityPtr current, VKTPIdentityPtr buddy, JXFStringPtr group) = 0;
    virtual void onRemoveBuddyError(VKTPIdentityPtr current, VKTPIdentityPtr buddy, JXFStringPtr group,
                                    int errorCode) = 0;
    /// Mind the order: the new name comes first.
    ///@{
    virtual void onGroupRenamed(VKTPIdentityPtr current, JXFStringPtr newName, JXFStringPtr oldName) = 0;
    virtual void onRenameGroupError(VKTPIdentityPtr current, JXFStringPtr newName, JXFStringPtr oldName,
                                    int errorCode) = 0;
    ///@}
    /// Each move carries its own error code.
    virtual void onBuddiesMoved(VKTPIdentityPtr current, const std::vector<JXFSharedPtr<VKTPMoveInfo>>& moves) = 0;
    /// Somebody whom we invited by e-mail has joined. The two names may be absent.
    virtual void onAcceptPlvrInvite(VKTPIdentityPtr target, VKTPIdentityPtr invitee, JXFStringPtr email,
                                    JXFStringPtr group, JXFStringPtr firstName, JXFStringPtr lastName) = 0;

    virtual void onIgnoreListModified(VKTPIdentityPtr current, VKTPIdentityPtr user, int flag, int errorCode) = 0;
    /// The list has changed on the server in a way that it does not describe.
    virtual void onIgnoreListUpdated() = 0;
};

/// Edits the buddy and ignore lists, and answers the service's questions about them while it is online.
///
/// Any thread may call it. Every identity must be set. A request throws JXFBadWeakPtrException without a service;
/// otherwise its outcome reaches the observers.
class VKTP_API VKTPBuddyManagementModule : public VKTPModuleWithObserver<VKTPBuddyManagementObserver> {
public:
    static constexpr const char* VKTP_MODULE_NAME = "com.orsolo.vktp.buddymanagement";

    /// The flags of `sendModifyIgnoreList` and `onIgnoreListModified`.
    enum IgnoreListChange { addToIgnoreList = 1, removeFromIgnoreList = 2 };

    VKTPBuddyManagementModule() : VKTPModuleWithObserver(VKTP_MODULE_NAME) {}

    /// The message and the local user's names are shown to the new buddy.
    void sendAddBuddy(const VKTPIdentityPtr& current, const VKTPIdentityPtr& buddy, const JXFConstStringPtr& group,
                      const JXFConstStringPtr& message, const JXFConstStringPtr& firstName,
                      const JXFConstStringPtr& lastName);
    void sendRemoveBuddy(const VKTPIdentityPtr& current, const VKTPIdentityPtr& buddy, const JXFConstStringPtr& group);
    void sendMoveBuddies(const VKTPIdentityPtr& current, const std::vector<JXFSharedPtr<VKTPMoveInfo>>& moves);
    void sendRenameGroup(const VKTPIdentityPtr& current, const JXFConstStringPtr& groupName,
                         const JXFConstStringPtr& newGroupName);
    void sendModifyIgnoreList(const VKTPIdentityPtr& current, const VKTPIdentityPtr& user, int flag);
    void sendAcceptBuddy(const VKTPIdentityPtr& current, const VKTPIdentityPtr& requester);
    void sendDenyBuddy(const VKTPIdentityPtr& current, const VKTPIdentityPtr& requester,
                       const JXFConstStringPtr& message);

    bool isBuddy(const VKTPIdentityPtr& user) const;
    /// On the ignore list or, unless `ignoreListOnly`, no buddy while non-friends are blocked.
    bool isIgnored(const VKTPIdentityPtr& user, bool ignoreListOnly) const;
    bool getBlockNonFriends() const { return blockNonFriends_; }
    void setBlockNonFriends(bool block) { blockNonFriends_ = block; }

protected:
    void processMessage(VKTPMessagePtr message) override;
    void onConnectionStateChanged(VKTP_ConnectionState state) override;
    void setServiceAccess(JXFWeakPtr<IServiceAccess> access) override;

private:
    /// The flag of an authorization.
    enum Authorization { accepted = 1, declined = 2 };

    bool contains(const VKTPIdentitySet& set, const VKTPIdentityPtr& user) const;
    void insert(VKTPIdentitySet& set, const VKTPIdentityPtr& user);
    void insert(const VKTPBuddyListData& lists);
    void erase(VKTPIdentitySet& set, const VKTPIdentityPtr& user);

    void handleBuddyList(const VKTPMessage& message);
    void handleAddBuddyAuthorize_Notify(const VKTPMessage& message);
    void handleAddBuddyAuthorize_NewBuddyOf(const VKTPMessage& message) const;
    void handleAddBuddy(const VKTPMessage& message) const;
    void handleRemoveBuddy(const VKTPMessage& message);
    void handleRenameGroup(const VKTPMessage& message) const;
    void handleAcceptPlvrInvite(const VKTPMessage& message);
    void handleModifyIgnoreList(const VKTPMessage& message);
    void handleMoveBuddies(const VKTPMessage& message) const;

    /// Guarded by the service's state lock. They hold copies, which no observer can change under them.
    VKTPIdentitySet buddies_;
    VKTPIdentitySet ignored_;
    std::atomic<bool> blockNonFriends_ = false;
};
