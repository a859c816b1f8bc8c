#include "modules/VKTPPresenceReader.h"

#include <algorithm>

namespace {

/// The kinds of message, as bits.
enum Notice : unsigned { away = 1, logoff = 2, login = 4, record = 8, ownAvatar = 16, otherAvatar = 32 };
constexpr unsigned avatar = ownAvatar | otherAvatar;

using User = VKTPUserInfo&;
using Field = const VKTPFieldCursor&;

struct Rule {
    unsigned code;
    /// The messages in which the field counts.
    unsigned notices;
    void (*store)(User, Field);
};

void storeName(User user, Field field) { user.setUsername(field.value()); }
void storeMood(User user, Field field) { user.avatarInfo()->setAvatarMood(field.value()); }

void storeRecordStatus(User user, Field field) {
    user.statusInfo()->setAwayStatus(field.number());
    user.setIsOnline(field.number() != VKTP_AWAY_OFFLINE);
}

// clang-format off
constexpr Rule rules[] = {
    {VKTP_FLD_BUDDY,             away | logoff | login | record, storeName},
    {VKTP_FLD_SENDER,            otherAvatar, storeName},
    {VKTP_FLD_TARGET_USER,       ownAvatar, storeName},
    {VKTP_FLD_CLOUD_ID,          away | logoff | login | record | avatar,
                                 [](User u, Field f) { u.setCloud(f.number()); }},
    {VKTP_FLD_SESSION_ID,        away | logoff | login | record | avatar,
                                 [](User u, Field f) { u.setSessionID(f.number()); }},
    {VKTP_FLD_FLAG,              away | logoff | login | record, [](User u, Field f) { u.setLocation(f.number()); }},
    {VKTP_FLD_PORT,              away | login | record, [](User u, Field f) { u.setPort(f.number()); }},
    {VKTP_FLD_DEVICE_TYPE,       logoff | login | record, [](User u, Field f) { u.setDeviceType(f.number()); }},
    {VKTP_FLD_IDLE_TIME,         away | login | record, [](User u, Field f) { u.setIdleTime(f.number()); }},
    {VKTP_FLD_NO_IDLE_TIME,      away, [](User u, Field f) { u.setNoIdleTimeFlag(f.value()); }},
    {VKTP_FLD_ICON_CHECKSUM,     login | record, [](User u, Field f) { u.setIconChecksum(f.data()); }},
    {VKTP_FLD_CAPABILITY_MATRIX, record, [](User u, Field f) { u.setCapabilityMatrix(readDecimal(f.bytes())); }},
    {VKTP_FLD_IS_RELOGIN,        record, [](User u, Field f) { u.setIsRelogin(f.value()); }},

    {VKTP_FLD_AWAY_STATUS,       record, storeRecordStatus},
    {VKTP_FLD_AWAY_STATUS,       away | logoff | login,
                                 [](User u, Field f) { u.statusInfo()->setAwayStatus(f.value()); }},
    {VKTP_FLD_AWAY_MSG,          away | logoff | login | record,
                                 [](User u, Field f) { u.statusInfo()->setCustomMessage(f.value()); }},
    {VKTP_FLD_CUSTOM_DND_STATUS, away | login | record,
                                 [](User u, Field f) { u.statusInfo()->setCustomDNDStatus(f.value()); }},
    {VKTP_FLD_STATUS_DATA,       away | login | record,
                                 [](User u, Field f) { u.statusInfo()->setLinkData(f.value()); }},
    {VKTP_FLD_STATUS_LINK_TYPE,  away | login | record,
                                 [](User u, Field f) { u.statusInfo()->setCustomStatusLinkType(f.value()); }},

    {VKTP_FLD_AVATAR_MOOD_ID,    login | record | otherAvatar, storeMood},
    {VKTP_FLD_AVATAR_DEFMOOD,    ownAvatar, storeMood},
    {VKTP_FLD_AVATAR_HASH,       login | record | avatar,
                                 [](User u, Field f) { u.avatarInfo()->setAvatarHash(f.value()); }},
    {VKTP_FLD_AVATAR_USER,       login | record | avatar,
                                 [](User u, Field f) { u.avatarInfo()->setSystemId(f.number()); }},
    {VKTP_FLD_AVATAR_ZOOM,       login | record | avatar,
                                 [](User u, Field f) { u.avatarInfo()->setAvatarZoom(f.value()); }},
    {VKTP_FLD_SHOW_MY_AVATAR_IN_FRIEND_TREE, login | record,
                                 [](User u, Field f) { u.avatarInfo()->setShowAvatarInList(f.value()); }},
};
// clang-format on

void store(User user, Field field, Notice notice) {
    const unsigned code = field.code();
    const auto rule = std::ranges::find_if(rules, [&](const Rule& r) { return r.code == code && r.notices & notice; });
    if (rule != std::end(rules)) rule->store(user, field);
}

VKTPUserInfoPtr makeUser(bool online) {
    auto user = jxfMake<VKTPUserInfo>();
    user->setStatusInfo(jxfMake<VKTPUserStatusInfo>());
    user->setAvatarInfo(jxfMake<VKTPAvatarInfo>());
    user->setIsOnline(online);
    return user;
}

VKTPUserInfoPtr readUser(const VKTPMessage& message, Notice notice) {
    const auto user = makeUser(notice != logoff);
    for (const auto& field : VKTPFields(message)) store(*user, field, notice);
    return user->identity()->hasUsername() ? user : nullptr;
}

/// The position of the first field with one of the codes, or the number of fields.
unsigned firstOf(const VKTPMessage& message, unsigned code, unsigned otherCode) {
    unsigned position = 0;
    for (const auto& field : VKTPFields(message)) {
        if (field.code() == code || field.code() == otherCode) break;
        ++position;
    }
    return position;
}

}  // namespace

void handleBuddyInfo_BuddyRecord(const VKTPFields& fields, std::vector<VKTPUserInfoPtr>& users) {
    // The records of a buddy's plugins come here too.
    if (fields.bytes(VKTP_FLD_BUDDY).empty()) return;
    const auto user = makeUser(false);
    for (auto& field : fields) {
        if (field.code() == VKTP_FLD_START_OF_LIST)
            field.skipList();
        else
            store(*user, field, record);
    }
    if (user->identity()->hasUsername()) users.push_back(user);
}

// Each list once: a list inside a buddy's record belongs to that buddy, and a start marker inside a list that has
// been read starts nothing new.
std::vector<VKTPUserInfoPtr> readBuddyInfo(const VKTPMessage& message) {
    std::vector<VKTPUserInfoPtr> users;
    const VKTPFields fields(message);
    for (auto& field : fields) {
        if (field.code() != VKTP_FLD_START_OF_LIST) continue;
        for (const VKTPFields& buddy : fields.records(*field.list())) handleBuddyInfo_BuddyRecord(buddy, users);
    }
    return users;
}

std::vector<VKTPUserInfoPtr> readLoginNotice(const VKTPMessage& message) {
    std::vector<VKTPUserInfoPtr> users;
    for (const auto& field : VKTPFields(message)) {
        if (field.code() == VKTP_FLD_BUDDY) users.push_back(makeUser(true));
        if (!users.empty()) store(*users.back(), field, login);
    }
    return users;
}

VKTPUserInfoPtr readLogoffNotice(const VKTPMessage& message) { return readUser(message, logoff); }

VKTPUserInfoPtr readAwayNotice(const VKTPMessage& message) { return readUser(message, away); }

VKTPUserInfoPtr readAvatarNotice(const VKTPMessage& message) {
    return readUser(message, message.getStatus() == OES_STATUS_NOTIFY ? otherAvatar : ownAvatar);
}

VKTPUserInfoPtr readCapabilityNotice(const VKTPMessage& message) {
    const std::uint64_t matrix = readDecimal(message.getFieldBytes(VKTP_FLD_CAPABILITY_MATRIX));
    if (matrix == 0 || !message.getFieldExists(VKTP_FLD_CLOUD_ID)) return nullptr;
    const bool instantMessage = message.getCommand() == OES_USER_HAS_MSG;
    // The filters judge one of the sender's fields and this reads another.
    if (instantMessage && !VKTPFields(message).agrees(VKTP_FLD_CURRENT_ID, VKTP_FLD_SENDER)) return nullptr;
    const unsigned name = instantMessage ? firstOf(message, VKTP_FLD_CURRENT_ID, VKTP_FLD_SENDER)
                                         : firstOf(message, VKTP_FLD_BUDDY, VKTP_FLD_BUDDY);
    if (name == message.getNumberOfFields() || message.getFieldBytesAt(name).empty()) return nullptr;

    auto user = jxfMake<VKTPUserInfo>();
    user->setUsername(message.getFieldValueAt(name));
    user->setCloud(message.getField(VKTP_FLD_CLOUD_ID));
    user->setCapabilityMatrix(matrix);
    return user;
}
