#pragma once

#include "vktp/VKTPModule.h"

enum VKTP_VisibilityCommand : std::int32_t {
    VKTP_VISIBILITY_ADD = 1,
    VKTP_VISIBILITY_REMOVE = 2,
    /// Empties the list, and so names no users.
    VKTP_VISIBILITY_RESET = 3,
};

/// The server's answers to list edits, with its numbers as they came: `operation` is a VKTP_VisibilityCommand, `flag`
/// is 2 for a request whose flag was set and otherwise 1, and `errorCode` is 0 on success.
class VKTP_API VKTPStealthObserver : public virtual JXFObject {
public:
    using Users = std::vector<VKTPIdentityPtr>;

    virtual void onInvisibleToList(int operation, int flag, const Users& users, int errorCode) = 0;
    virtual void onVisibleToList(int operation, int flag, const Users& users, int errorCode) = 0;
};

/// Controls who sees the user online: overall, and through two lists of exceptions that live on the server.
///
/// Any thread may call it. Every identity must be set. Before the registration a request does nothing; once the
/// service is gone it throws JXFBadWeakPtrException.
class VKTP_API VKTPStealthModule : public VKTPModuleWithObserver<VKTPStealthObserver> {
public:
    using Users = VKTPStealthObserver::Users;

    static constexpr const char* VKTP_MODULE_NAME = "com.orsolo.vktp.stealth";

    VKTPStealthModule() : VKTPModuleWithObserver(VKTP_MODULE_NAME) {}

    void sendSetVisibility(bool visible);

    /// @name Users who see us as offline
    ///@{
    void addToInvisibleToList(const VKTPIdentityPtr& current, const VKTPIdentityPtr& user, bool flag) {
        addToInvisibleToList(current, Users{user}, flag);
    }
    void addToInvisibleToList(const VKTPIdentityPtr& current, const Users& users, bool flag) {
        sendVisibilityListMessage(OES_EDIT_INVISIBLE_TO_LIST, *current, VKTP_VISIBILITY_ADD, users, flag);
    }
    void removeFromInvisibleToList(const VKTPIdentityPtr& current, const VKTPIdentityPtr& user, bool flag) {
        removeFromInvisibleToList(current, Users{user}, flag);
    }
    void removeFromInvisibleToList(const VKTPIdentityPtr& current, const Users& users, bool flag) {
        sendVisibilityListMessage(OES_EDIT_INVISIBLE_TO_LIST, *current, VKTP_VISIBILITY_REMOVE, users, flag);
    }
    void resetInvisibleToList(const VKTPIdentityPtr& current, bool flag) {
        sendVisibilityListMessage(OES_EDIT_INVISIBLE_TO_LIST, *current, VKTP_VISIBILITY_RESET, {}, flag);
    }
    ///@}

    /// @name Users who see us as online
    ///@{
    void addToVisibleToList(const VKTPIdentityPtr& current, const VKTPIdentityPtr& user, bool flag) {
        addToVisibleToList(current, Users{user}, flag);
    }
    void addToVisibleToList(const VKTPIdentityPtr& current, const Users& users, bool flag) {
        sendVisibilityListMessage(OES_EDIT_VISIBLE_TO_LIST, *current, VKTP_VISIBILITY_ADD, users, flag);
    }
    void removeFromVisibleToList(const VKTPIdentityPtr& current, const VKTPIdentityPtr& user, bool flag) {
        removeFromVisibleToList(current, Users{user}, flag);
    }
    void removeFromVisibleToList(const VKTPIdentityPtr& current, const Users& users, bool flag) {
        sendVisibilityListMessage(OES_EDIT_VISIBLE_TO_LIST, *current, VKTP_VISIBILITY_REMOVE, users, flag);
    }
    void resetVisibleToList(const VKTPIdentityPtr& current, bool flag) {
        sendVisibilityListMessage(OES_EDIT_VISIBLE_TO_LIST, *current, VKTP_VISIBILITY_RESET, {}, flag);
    }
    ///@}

protected:
    void processMessage(VKTPMessagePtr message) override;

private:
    void sendVisibilityListMessage(VKTP_Command command, const VKTPIdentity& current, VKTP_VisibilityCommand operation,
                                   const Users& users, bool flag);
    void handleVisibilityListMessage(const VKTPMessage& message) const;
};
