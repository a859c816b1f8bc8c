// Users and the lists made of them.
//
// These rules hold for every record of the library. A record has no lock. An "absent" member is an empty pointer.
// Setters that take a JXFConstStringPtr keep a copy; those that take a JXFStringPtr share the string with the caller.
// A number's text setter reads decimal digits. A bad index throws std::out_of_range.
#pragma once

#include <set>
#include <vector>

#include "vktp/VKTPTypes.h"

/// The network that a user name belongs to: 0 for the service's own, otherwise what the server says.
using VKTP_CloudType = std::int32_t;

/// One user: a name and its cloud.
class VKTP_API VKTPIdentity : public virtual JXFObject {
public:
    /// The order of every identity set. Empty pointers come first.
    struct VKTP_API less {
        bool operator()(const JXFSharedPtr<const VKTPIdentity>& a, const JXFSharedPtr<const VKTPIdentity>& b) const;
    };

    static VKTPIdentityPtr make(const JXFConstStringPtr& name, VKTP_CloudType cloud = 0);
    static VKTPIdentityPtr make(const JXFConstStringPtr& name, const JXFConstStringPtr& cloud) {
        return make(name, StrToIntegerValue(cloud));
    }
    static VKTPIdentityPtr make(const char* name, VKTP_CloudType cloud = 0) {
        return make(JXFString::make(name), cloud);
    }
    static VKTPIdentityPtr make(const char* name, const JXFConstStringPtr& cloud) {
        return make(name, StrToIntegerValue(cloud));
    }

    /// A copy that shares nothing with this identity, and that several threads may read at once.
    VKTPIdentityPtr clone() const;

    const JXFStringPtr& username() const { return username_; }
    void setUsername(const JXFConstStringPtr& name) { username_ = JXFString::make(name); }
    bool hasUsername() const { return !username_->isEmpty(); }

    VKTP_CloudType cloud() const { return cloud_; }
    void setCloud(VKTP_CloudType cloud) { cloud_ = cloud; }
    void setCloud(const JXFConstStringPtr& cloud) { cloud_ = StrToIntegerValue(cloud); }

    /// By name, with case, then by cloud; 0 when equal. Every identity is greater than an absent one.
    int compare(const JXFSharedPtr<const VKTPIdentity>& other) const;

private:
    JXFStringPtr username_ = JXFString::make("");
    VKTP_CloudType cloud_ = 0;
};

/// These compare the users, not the pointers.
///@{
VKTP_API bool operator==(const VKTPIdentityPtr& a, const VKTPIdentityPtr& b);
VKTP_API bool operator<(const VKTPIdentityPtr& a, const VKTPIdentityPtr& b);
///@}

using VKTPIdentitySet = std::set<VKTPIdentityPtr, VKTPIdentity::less>;

class VKTP_API VKTPIdentityList : public virtual JXFObject {
public:
    VKTPIdentityList() = default;
    explicit VKTPIdentityList(std::vector<VKTPIdentityPtr> identities) : identities_(std::move(identities)) {}

    unsigned numIdentities() const { return static_cast<unsigned>(identities_.size()); }
    const VKTPIdentityPtr& getIdentity(unsigned index) const { return identities_.at(index); }
    void pushBack(const VKTPIdentityPtr& identity) { identities_.push_back(identity); }
    auto begin() const { return identities_.begin(); }
    auto end() const { return identities_.end(); }

    /// Replaces the list by the names between the commas, untrimmed, empty ones included. Returns their number.
    unsigned loadCommaString(const JXFConstStringPtr& text);
    /// The names joined by commas; clouds are lost.
    JXFStringPtr createCommaString() const;

private:
    std::vector<VKTPIdentityPtr> identities_;
};

class VKTP_API VKTPStringList : public virtual JXFObject {
public:
    VKTPStringList() = default;
    explicit VKTPStringList(std::vector<JXFStringPtr> strings) : strings_(std::move(strings)) {}

    unsigned numStrings() const { return static_cast<unsigned>(strings_.size()); }
    const JXFStringPtr& getString(unsigned index) const { return strings_.at(index); }
    void pushBack(const JXFStringPtr& text) { strings_.push_back(text); }
    auto begin() const { return strings_.begin(); }
    auto end() const { return strings_.end(); }

    /// As those of VKTPIdentityList.
    ///@{
    unsigned loadCommaString(const JXFConstStringPtr& text);
    JXFStringPtr createCommaString() const;
    ///@}

private:
    std::vector<JXFStringPtr> strings_;
};

/// One group of a buddy list.
class VKTP_API VKTPGroupItem : public virtual JXFObject {
public:
    const JXFStringPtr& displayName() const { return displayName_; }
    void setDisplayName(const JXFStringPtr& name) { displayName_ = name; }
    JXFSharedPtr<VKTPIdentityList>& users() { return users_; }
    const JXFSharedPtr<VKTPIdentityList>& users() const { return users_; }

private:
    JXFStringPtr displayName_ = JXFString::make("");
    JXFSharedPtr<VKTPIdentityList> users_ = jxfMake<VKTPIdentityList>();
};

class VKTP_API VKTPGroupItemList : public virtual JXFObject {
public:
    unsigned numItems() const { return static_cast<unsigned>(items_.size()); }
    const JXFSharedPtr<VKTPGroupItem>& getItem(unsigned index) const { return items_.at(index); }
    void pushBack(const JXFSharedPtr<VKTPGroupItem>& item) { items_.push_back(item); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    /// Adds a group for each line "name:buddy,buddy" that has both a name and buddies. Returns how many it added.
    unsigned loadFromStringList(const JXFConstStringPtr& text);

private:
    std::vector<JXFSharedPtr<VKTPGroupItem>> items_;
};

/// One buddy's move between groups.
class VKTP_API VKTPMoveInfo : public virtual JXFObject {
public:
    const VKTPIdentityPtr& identity() const { return identity_; }
    void setIdentity(const VKTPIdentityPtr& identity) { identity_ = identity; }
    const JXFStringPtr& sourceGroup() const { return sourceGroup_; }
    void setSourceGroup(const JXFStringPtr& group) { sourceGroup_ = group; }
    const JXFStringPtr& targetGroup() const { return targetGroup_; }
    void setTargetGroup(const JXFStringPtr& group) { targetGroup_ = group; }
    /// The server's result for this buddy; -1 when it gave none.
    int errorCode() const { return errorCode_; }
    void setErrorCode(int code) { errorCode_ = code; }
    void setErrorCode(const JXFConstStringPtr& code) { errorCode_ = StrToIntegerValue(code); }

private:
    VKTPIdentityPtr identity_ = jxfMake<VKTPIdentity>();
    JXFStringPtr sourceGroup_ = JXFString::make("");
    JXFStringPtr targetGroup_ = JXFString::make("");
    int errorCode_ = -1;
};

/// Everything that arrives with a buddy list.
class VKTP_API VKTPBuddyListData : public virtual JXFObject {
public:
    using Users = JXFSharedPtr<VKTPIdentityList>;

    JXFSharedPtr<VKTPGroupItemList>& buddyList() { return buddyList_; }
    const JXFSharedPtr<VKTPGroupItemList>& buddyList() const { return buddyList_; }
    Users& ignoreList() { return ignoreList_; }
    const Users& ignoreList() const { return ignoreList_; }
    Users& invisibleToList() { return invisibleToList_; }
    const Users& invisibleToList() const { return invisibleToList_; }
    Users& visibleToList() { return visibleToList_; }
    const Users& visibleToList() const { return visibleToList_; }
    /// Buddies who have not yet agreed to be on the list.
    Users& unauthList() { return unauthList_; }
    const Users& unauthList() const { return unauthList_; }

private:
    JXFSharedPtr<VKTPGroupItemList> buddyList_ = jxfMake<VKTPGroupItemList>();
    Users ignoreList_ = jxfMake<VKTPIdentityList>();
    Users invisibleToList_ = jxfMake<VKTPIdentityList>();
    Users visibleToList_ = jxfMake<VKTPIdentityList>();
    Users unauthList_ = jxfMake<VKTPIdentityList>();
};
