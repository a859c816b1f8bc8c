// A common vocabulary for features that the application handles itself; no module of the library makes or reads
// these records. VKTPIdentity.h gives the rules for all records.
#pragma once

#include <map>

#include "jxf/JXFBuffer.h"
#include "vktp/VKTPIdentity.h"

/// An instant message, for the application's own use; the library makes none.
class VKTP_API VKTPInstantMessage : public virtual JXFObject {
public:
    // The caller gets a pointer to const text, so it can read the record's string but not edit it
    // through this pointer. hash() below hands out the modifiable one.
    JXFConstStringPtr messageText() const { return messageText_; }
    // JXFString::make gives the record a string of its own, because a pointer to const text cannot
    // be stored in the modifiable member. Later edits to the caller's string therefore do not
    // reach the message.
    void setMessageText(const JXFConstStringPtr& text) { messageText_ = JXFString::make(text); }
    // A reference to the member itself: it shows whatever a later setHash stores and must not
    // outlive the record. Copy the pointer to keep the present text.
    const JXFStringPtr& hash() const { return hash_; }
    void setHash(const JXFConstStringPtr& text) { hash_ = JXFString::make(text); }
    int hasFormatting() const { return hasFormatting_; }
    void setHasFormatting(int value) { hasFormatting_ = value; }
    unsigned timestamp() const { return timestamp_; }
    void setTimestamp(unsigned value) { timestamp_ = value; }
    // The text is read as a signed int and then cast, so a parsed -1 is stored as 4294967295, not
    // refused.
    void setTimestamp(const JXFConstStringPtr& text) { timestamp_ = static_cast<unsigned>(StrToIntegerValue(text)); }
    unsigned displayType() const { return displayType_; }
    void setDisplayType(unsigned value) { displayType_ = value; }

    /// These three describe the conversation's theme.
    int isBKDCapable() const { return isBKDCapable_; }
    void setIsBKDCapable(int value) { isBKDCapable_ = value; }
    const JXFStringPtr& bkdId() const { return bkdId_; }
    void setBkdId(const JXFConstStringPtr& text) { bkdId_ = JXFString::make(text); }
    int bkdFlag() const { return bkdFlag_; }
    void setBkdFlag(int value) { bkdFlag_ = value; }
    // Unlike the text setters that use StrToFlagValue, this one reads a whole number, so bkdFlag
    // can carry values other than 0 and 1.
    void setBkdFlag(const JXFConstStringPtr& text) { bkdFlag_ = StrToIntegerValue(text); }

    int isAnonymous() const { return isAnonymous_; }
    void setIsAnonymous(int value) { isAnonymous_ = value; }
    const JXFStringPtr& anonymousDisplayName() const { return anonymousDisplayName_; }
    // Setting the name leaves isAnonymous as it is; a caller that wants both must set both.
    void setAnonymousDisplayName(const JXFConstStringPtr& text) { anonymousDisplayName_ = JXFString::make(text); }

private:
    // The message text starts as an empty string, while the hash below starts as an empty pointer,
    // so a reader of hash() must check the pointer first.
    JXFStringPtr messageText_ = JXFString::make("");
    JXFStringPtr hash_;
    int hasFormatting_ = 0;
    unsigned timestamp_ = 0;
    unsigned displayType_ = 0;
    int isBKDCapable_ = 0;
    JXFStringPtr bkdId_ = JXFString::make("");
    int bkdFlag_ = 0;
    int isAnonymous_ = 0;
    JXFStringPtr anonymousDisplayName_ = JXFString::make("");
};

/// One participant. The user and the texts start absent.
class VKTP_API VKTPConferenceUser : public virtual JXFObject {
public:
    const VKTPIdentityPtr& user() const { return user_; }
    // The identity is shared with the caller, not copied, and a null pointer simply makes the user
    // absent again.
    void setUser(const VKTPIdentityPtr& value) { user_ = value; }
    int userType() const { return userType_; }
    void setUserType(int value) { userType_ = value; }
    int userAge() const { return userAge_; }
    void setUserAge(int value) { userAge_ = value; }
    std::uint64_t userFlags() const { return userFlags_; }
    void setUserFlags(std::uint64_t value) { userFlags_ = value; }
    const JXFStringPtr& userLocation() const { return userLocation_; }
    // The pointer is kept as it is, unlike in VKTPInstantMessage, so an edit to the string through
    // another holder shows up here too. Pass a fresh string if the record is to stay unchanged.
    void setUserLocation(const JXFStringPtr& text) { userLocation_ = text; }
    std::uint64_t userTimeStamp() const { return userTimeStamp_; }
    void setUserTimeStamp(std::uint64_t value) { userTimeStamp_ = value; }
    const JXFStringPtr& userGender() const { return userGender_; }
    void setUserGender(const JXFStringPtr& text) { userGender_ = text; }

private:
    VKTPIdentityPtr user_;
    // The numbers start at 0, which cannot be told from a 0 that was set; only the pointers can
    // show that something is absent.
    int userType_ = 0;
    int userAge_ = 0;
    std::uint64_t userFlags_ = 0;
    JXFStringPtr userLocation_;
    std::uint64_t userTimeStamp_ = 0;
    JXFStringPtr userGender_;
};

// Participants in the order they were added. The list shares the records with its callers and
// checks for neither null pointers nor duplicates, so the same user pushed twice counts twice.
class VKTP_API VKTPConferenceUserList : public virtual JXFObject {
public:
    void pushBack(const JXFSharedPtr<VKTPConferenceUser>& user) { users_.push_back(user); }
    unsigned numIdentities() const { return static_cast<unsigned>(users_.size()); }
    // Valid indexes run from 0 to numIdentities() - 1: after two calls of pushBack, 0 and 1 work
    // and 2 throws std::out_of_range. The reference points into the vector, so a later pushBack
    // may leave it dangling; copy the pointer to keep it.
    const JXFSharedPtr<VKTPConferenceUser>& getConferenceUser(unsigned index) const { return users_.at(index); }

private:
    std::vector<JXFSharedPtr<VKTPConferenceUser>> users_;
};

// A conference with its invitations and its participants. The two sets are independent: adding a
// user to one neither adds it to the other nor takes it out, so the caller moves a user who
// accepts.
class VKTP_API VKTPConferenceData : public virtual JXFObject {
public:
    JXFConstStringPtr roomName() const { return roomName_; }
    void setRoomName(const JXFConstStringPtr& text) { roomName_ = JXFString::make(text); }
    JXFConstStringPtr text() const { return text_; }
    void setText(const JXFConstStringPtr& text) { text_ = JXFString::make(text); }
    JXFConstStringPtr authToken() const { return authToken_; }
    // The token gets its own copy, like the room name and the text, but starts as an empty pointer
    // where those two start as empty strings.
    void setAuthToken(const JXFConstStringPtr& text) { authToken_ = JXFString::make(text); }
    int textIsUTF8() const { return textIsUTF8_; }
    void setTextIsUTF8(int value) { textIsUTF8_ = value; }
    // StrToFlagValue reads the text here, whereas the int overload stores its argument unchanged,
    // even when it is neither 0 nor 1.
    void setTextIsUTF8(const JXFConstStringPtr& text) { textIsUTF8_ = StrToFlagValue(text); }
    int isVoice() const { return isVoice_; }
    void setIsVoice(int value) { isVoice_ = value; }
    void setIsVoice(const JXFConstStringPtr& text) { isVoice_ = StrToFlagValue(text); }

    const VKTPIdentitySet& invited() const { return invited_; }
    // Replaces the whole set, including what addInvited put there before; use addInvited to extend
    // it.
    void setInvited(const VKTPIdentitySet& users) { invited_ = users; }
    void addInvited(const VKTPIdentityPtr& user) { invited_.insert(user); }
    /// Invites each name between the commas.
    void addInvited(const JXFStringPtr& commaText);
    // Withdraws the invitation only; a user who is also in users_ stays there.
    void removeInvited(const VKTPIdentityPtr& user) { invited_.erase(user); }

    const VKTPIdentitySet& users() const { return users_; }
    void setUsers(const VKTPIdentitySet& users) { users_ = users; }
    void addUser(const VKTPIdentityPtr& user) { users_.insert(user); }

private:
    JXFStringPtr roomName_ = JXFString::make("");
    JXFStringPtr text_ = JXFString::make("");
    JXFStringPtr authToken_;
    int textIsUTF8_ = 0;
    int isVoice_ = 0;
    VKTPIdentitySet invited_;
    VKTPIdentitySet users_;
};

/// One value, held as text, for each key that the application chooses.
class VKTP_API VKTPConferenceDataList : public virtual JXFObject {
public:
    // A key holds one value whichever setter wrote it, so a number stored under a key replaces the
    // text that was there. A null value still makes an entry, and numberData counts it. The text
    // itself is shared with the caller.
    void SetStringData(int key, const JXFStringPtr& value) { values_[key] = value; }
    // The number is turned into text and parsed again on reading: SetIntegerData(7, 42) stores
    // "42", which stringData returns as text and integerData as 42.
    void SetIntegerData(int key, int value) { SetStringData(key, JXFString::make(value)); }
    void SetBigIntegerData(int key, std::uint64_t value) { SetStringData(key, JXFString::make(value)); }

    /// `found` becomes 1 or 0; a missing key reads as an empty pointer or 0.
    ///@{
    JXFStringPtr stringData(int key, int& found) const;
    // Look at `found` to tell a stored 0 from a missing key, since both return 0. The result is an
    // int, so values written by SetBigIntegerData belong to bigIntegerData.
    int integerData(int key, int& found) const { return StrToIntegerValue(stringData(key, found)); }
    std::uint64_t bigIntegerData(int key, int& found) const { return StrTo64BitValue(stringData(key, found)); }
    ///@}

    /// The entry at this place in ascending key order; an empty pointer and key -1 when there is none.
    JXFStringPtr stringDataIndex(int index, int& key) const;
    // The bound for a walk with stringDataIndex, whose places run from 0 to numberData() - 1. With
    // keys 9, 2 and 5, place 0 is key 2 and place 2 is key 9.
    int numberData() const { return static_cast<int>(values_.size()); }

private:
    // The map's order is what gives stringDataIndex its ascending keys. Places are not stable:
    // adding a smaller key moves each later entry up by one, so do not add keys during a walk by
    // place.
    std::map<int, JXFStringPtr> values_;
};

/// One member of a chat room.
class VKTP_API VKTPChatUserInfo : public virtual JXFObject {
public:
    const VKTPIdentityPtr& identity() const { return identity_; }
    // The name and cloud accessors below go straight through this pointer, so it must not be null
    // when they are called. The identity is shared with whoever else holds it.
    void setIdentity(const VKTPIdentityPtr& value) { identity_ = value; }
    const JXFStringPtr& username() const { return identity_->username(); }
    // Changes the identity itself, not a copy in this record, so every other holder of the same
    // identity sees the new name. To rename only this member, give it an identity of its own
    // first.
    void setUsername(const JXFConstStringPtr& name) { identity_->setUsername(name); }
    VKTP_CloudType cloud() const { return identity_->cloud(); }
    void setCloud(VKTP_CloudType cloud) { identity_->setCloud(cloud); }
    void setCloud(const JXFConstStringPtr& cloud) { identity_->setCloud(cloud); }

    unsigned age() const { return age_; }
    void setAge(unsigned value) { age_ = value; }
    void setAge(const JXFConstStringPtr& text) { age_ = static_cast<unsigned>(StrToIntegerValue(text)); }
    unsigned timestamp() const { return timestamp_; }
    void setTimestamp(unsigned value) { timestamp_ = value; }
    void setTimestamp(const JXFConstStringPtr& text) { timestamp_ = static_cast<unsigned>(StrToIntegerValue(text)); }
    const JXFStringPtr& location() const { return location_; }
    void setLocation(const JXFStringPtr& text) { location_ = text; }
    const JXFStringPtr& nickname() const { return nickname_; }
    // The nickname belongs to this record and not to the identity, so setUsername leaves it alone.
    void setNickname(const JXFStringPtr& text) { nickname_ = text; }

    unsigned flag() const { return flag_; }
    void setFlag(unsigned value) { flag_ = value; }
    // The cast from int keeps the bit pattern, so the masks below work even on a number that was
    // parsed as negative.
    void setFlag(const JXFConstStringPtr& text) { flag_ = static_cast<unsigned>(StrToIntegerValue(text)); }
    /// Each gives its bit of the flag as it stands.
    unsigned isWebcam() const { return flag_ & 0x10; }
    // The result is 0 or 32768, never 1, so test it for nonzero. A flag of 0x8010 gives 16 for
    // isWebcam, 32768 here and 0 for isFemale.
    unsigned isMale() const { return flag_ & 0x8000; }
    // This bit is independent of the one for isMale: a flag may hold neither or both, so a 0 from
    // one does not imply the other.
    unsigned isFemale() const { return flag_ & 0x10000; }

private:
    // Each record starts with a fresh identity of its own, which lets setUsername and setCloud
    // work before setIdentity was ever called.
    VKTPIdentityPtr identity_ = jxfMake<VKTPIdentity>();
    unsigned age_ = 0;
    unsigned timestamp_ = 0;
    JXFStringPtr location_ = JXFString::make("");
    JXFStringPtr nickname_ = JXFString::make("");
    unsigned flag_ = 0;
};

/// These compare the members' identities, not the pointers.
///@{
VKTP_API bool operator==(const JXFSharedPtr<VKTPChatUserInfo>& a, const JXFSharedPtr<VKTPChatUserInfo>& b);
// Lets members be sorted or used as keys in ordered containers. As the order comes from the
// identity, do not change the identity of a member while such a container holds it, or lookups may
// miss it.
VKTP_API bool operator<(const JXFSharedPtr<VKTPChatUserInfo>& a, const JXFSharedPtr<VKTPChatUserInfo>& b);
///@}

/// One chat room.
class VKTP_API VKTPChatData : public virtual JXFObject {
public:
    using Users = std::vector<JXFSharedPtr<VKTPChatUserInfo>>;

    const JXFStringPtr& roomName() const { return roomName_; }
    // Room name and topic share the caller's string, unlike the room name of VKTPConferenceData,
    // which is copied.
    void setRoomName(const JXFStringPtr& text) { roomName_ = text; }
    const JXFStringPtr& topic() const { return topic_; }
    void setTopic(const JXFStringPtr& text) { topic_ = text; }
    unsigned spaceID() const { return spaceID_; }
    void setSpaceID(unsigned value) { spaceID_ = value; }
    void setSpaceID(const JXFConstStringPtr& text) { spaceID_ = static_cast<unsigned>(StrToIntegerValue(text)); }
    unsigned categoryID() const { return categoryID_; }
    void setCategoryID(unsigned value) { categoryID_ = value; }
    void setCategoryID(const JXFConstStringPtr& text) { categoryID_ = static_cast<unsigned>(StrToIntegerValue(text)); }
    int isFirstJoin() const { return isFirstJoin_; }
    void setIsFirstJoin(int value) { isFirstJoin_ = value; }
    void setIsFirstJoin(const JXFConstStringPtr& text) { isFirstJoin_ = StrToFlagValue(text); }
    const Users& users() const { return users_; }
    // Taken by value and moved in: a caller that passes its list with std::move avoids copying the
    // vector. A copied vector still points to the same member records.
    void setUsers(Users users) { users_ = std::move(users); }
    // Appends without looking for the member, so a second call for the same user gives two
    // entries. It may also reallocate the vector and so invalidate iterators taken from users().
    void addUser(const JXFSharedPtr<VKTPChatUserInfo>& user) { users_.push_back(user); }

private:
    JXFStringPtr roomName_ = JXFString::make("");
    JXFStringPtr topic_ = JXFString::make("");
    unsigned spaceID_ = 0;
    unsigned categoryID_ = 0;
    int isFirstJoin_ = 0;
    Users users_;
};

/// A news or alert notice. The texts start absent.
class VKTP_API VKTPNewsAlertData : public virtual JXFObject {
public:
    const JXFStringPtr& targetUser() const { return targetUser_; }
    // As with the other setters of this class, the pointer is stored and nothing is parsed or
    // checked, including the link and dimension texts. A null pointer makes the field absent
    // again.
    void setTargetUser(const JXFStringPtr& text) { targetUser_ = text; }
    const JXFStringPtr& sender() const { return sender_; }
    void setSender(const JXFStringPtr& text) { sender_ = text; }
    const JXFStringPtr& msg() const { return msg_; }
    void setMsg(const JXFStringPtr& text) { msg_ = text; }
    const JXFStringPtr& alertDocTitle() const { return alertDocTitle_; }
    void setAlertDocTitle(const JXFStringPtr& text) { alertDocTitle_ = text; }
    const JXFStringPtr& alertType() const { return alertType_; }
    void setAlertType(const JXFStringPtr& text) { alertType_ = text; }
    const JXFStringPtr& url() const { return url_; }
    void setURL(const JXFStringPtr& text) { url_ = text; }
    const JXFStringPtr& alertButtonLabel() const { return alertButtonLabel_; }
    void setAlertButtonLabel(const JXFStringPtr& text) { alertButtonLabel_ = text; }
    const JXFStringPtr& alertButtonLink() const { return alertButtonLink_; }
    void setAlertButtonLink(const JXFStringPtr& text) { alertButtonLink_ = text; }
    const JXFStringPtr& alertMinDimension() const { return alertMinDimension_; }
    void setAlertMinDimension(const JXFStringPtr& text) { alertMinDimension_ = text; }
    const JXFStringPtr& adSpaceId() const { return adSpaceId_; }
    void setAdSpaceId(const JXFStringPtr& text) { adSpaceId_ = text; }

private:
    JXFStringPtr targetUser_;
    JXFStringPtr sender_;
    JXFStringPtr msg_;
    JXFStringPtr alertDocTitle_;
    JXFStringPtr alertType_;
    JXFStringPtr url_;
    JXFStringPtr alertButtonLabel_;
    JXFStringPtr alertButtonLink_;
    JXFStringPtr alertMinDimension_;
    JXFStringPtr adSpaceId_;
};

/// An animated sound sent as a message.
class VKTP_API VKTPChirpInfo : public virtual JXFObject {
public:
    const VKTPIdentityPtr& sender() const { return sender_; }
    // Replaces the record's own starting identity with the caller's, which is then shared. After a
    // null pointer, sender() returns null too.
    void setSender(const VKTPIdentityPtr& value) { sender_ = value; }
    const VKTPIdentityPtr& recipient() const { return recipient_; }
    void setRecipient(const VKTPIdentityPtr& value) { recipient_ = value; }
    const JXFStringPtr& hash() const { return hash_; }
    void setHash(const JXFStringPtr& text) { hash_ = text; }
    const JXFStringPtr& text() const { return text_; }
    void setText(const JXFStringPtr& text) { text_ = text; }
    const JXFStringPtr& chirpID() const { return chirpID_; }
    void setChirpID(const JXFStringPtr& text) { chirpID_ = text; }

private:
    // Sender and recipient start as two separate identities, so filling in one through its pointer
    // does not change the other.
    VKTPIdentityPtr sender_ = jxfMake<VKTPIdentity>();
    VKTPIdentityPtr recipient_ = jxfMake<VKTPIdentity>();
    JXFStringPtr hash_ = JXFString::make("");
    JXFStringPtr text_ = JXFString::make("");
    JXFStringPtr chirpID_ = JXFString::make("");
};

/// The offer of a file.
class VKTP_API VKTPFileTransferInfo : public virtual JXFObject {
public:
    unsigned size() const { return size_; }
    // An unsigned holds at most 4294967295, and a wider argument is cut to its low 32 bits on the
    // call: 4294967306 would arrive as 10. Callers with 64-bit sizes must check the range first.
    void setSize(unsigned value) { size_ = value; }
    const JXFStringPtr& token() const { return token_; }
    void setToken(const JXFStringPtr& text) { token_ = text; }

private:
    unsigned size_ = 0;
    JXFStringPtr token_ = JXFString::make("");
};

/// A game or add-on application. Everything starts absent; copies share the texts and the icon.
class VKTP_API VKTPGameData : public virtual JXFObject {
public:
    using GameType = std::int32_t;

    GameType type() const { return type_; }
    void setType(GameType value) { type_ = value; }
    const JXFSharedPtr<JXFBuffer<unsigned char>>& iconImage() const { return iconImage_; }
    // Only the pointer is stored, so the image bytes are shared with the caller and with copies of
    // this record.
    void setIconImage(const JXFSharedPtr<JXFBuffer<unsigned char>>& value) { iconImage_ = value; }
    const JXFStringPtr& rawData() const { return rawData_; }
    void setRawData(const JXFStringPtr& text) { rawData_ = text; }
    const JXFStringPtr& id() const { return id_; }
    void setId(const JXFStringPtr& text) { id_ = text; }
    const JXFStringPtr& version() const { return version_; }
    void setVersion(const JXFStringPtr& text) { version_ = text; }
    const JXFStringPtr& name() const { return name_; }
    void setName(const JXFStringPtr& text) { name_ = text; }
    const JXFStringPtr& description() const { return description_; }
    void setDescription(const JXFStringPtr& text) { description_ = text; }
    const JXFStringPtr& commandLineParam() const { return commandLineParam_; }
    void setCommandLineParam(const JXFStringPtr& text) { commandLineParam_ = text; }
    const JXFStringPtr& iconUrl() const { return iconUrl_; }
    void setIconUrl(const JXFStringPtr& text) { iconUrl_ = text; }
    const JXFStringPtr& appPath() const { return appPath_; }
    void setAppPath(const JXFStringPtr& text) { appPath_ = text; }
    const JXFStringPtr& appExePath() const { return appExePath_; }
    void setAppExePath(const JXFStringPtr& text) { appExePath_ = text; }
    const JXFStringPtr& gameServerBaseUrl() const { return gameServerBaseUrl_; }
    void setGameServerBaseUrl(const JXFStringPtr& text) { gameServerBaseUrl_ = text; }
    const JXFStringPtr& missingFileUrl() const { return missingFileUrl_; }
    void setMissingFileUrl(const JXFStringPtr& text) { missingFileUrl_ = text; }
    const JXFStringPtr& homePageUrl() const { return homePageUrl_; }
    void setHomePageUrl(const JXFStringPtr& text) { homePageUrl_ = text; }
    const JXFStringPtr& playGameMenuText() const { return playGameMenuText_; }
    void setPlayGameMenuText(const JXFStringPtr& text) { playGameMenuText_ = text; }
    const JXFStringPtr& homePageMenuText() const { return homePageMenuText_; }
    void setHomePageMenuText(const JXFStringPtr& text) { homePageMenuText_ = text; }

private:
    // The type has no absent state: 0 is both the starting value and a value that can be set.
    GameType type_ = 0;
    JXFSharedPtr<JXFBuffer<unsigned char>> iconImage_;
    // After a copy, calling a setter on one record leaves the other alone, because it only swaps
    // that record's pointer. Editing a string in place through its pointer changes it for both.
    JXFStringPtr rawData_;
    JXFStringPtr id_;
    JXFStringPtr version_;
    JXFStringPtr name_;
    JXFStringPtr description_;
    JXFStringPtr commandLineParam_;
    JXFStringPtr iconUrl_;
    JXFStringPtr appPath_;
    JXFStringPtr appExePath_;
    JXFStringPtr gameServerBaseUrl_;
    JXFStringPtr missingFileUrl_;
    JXFStringPtr homePageUrl_;
    JXFStringPtr playGameMenuText_;
    JXFStringPtr homePageMenuText_;
};
