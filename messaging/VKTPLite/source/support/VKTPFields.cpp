#include "support/VKTPFields.h"

JXFSharedPtr<VKTPMessageList> VKTPFieldCursor::list() {
    auto found = peekList();
    if (found->isValid()) index_ = static_cast<unsigned>(found->end());
    return found;
}

VKTPFieldCursor VKTPFields::last(unsigned code) const {
    for (unsigned index = end_; index > begin_; --index) {
        if (message_.getFieldTypeAt(index - 1) == code) return {message_, index - 1, end_};
    }
    return {message_, end_, end_};
}

JXFStringPtr VKTPFields::text(unsigned code) const {
    const VKTPFieldCursor field = last(code);
    return field.atEnd() ? nullptr : field.value();
}

std::string_view VKTPFields::bytes(unsigned code) const {
    const VKTPFieldCursor field = last(code);
    return field.atEnd() ? "" : field.bytes();
}

int VKTPFields::number(unsigned code, int whenAbsent) const {
    const VKTPFieldCursor field = last(code);
    return field.atEnd() ? whenAbsent : field.number();
}

std::vector<VKTPFields> VKTPFields::records(const VKTPMessageList& list) const {
    std::vector<VKTPFields> views;
    if (!list.isValid()) return views;
    for (const auto& record : list.records()) views.emplace_back(message_, *record);
    return views;
}

VKTPMessagePtr makeRequest(VKTP_Command command, const VKTPIdentity& current, int status) {
    auto message = VKTPMessage::make(command, status);
    message->appendField(VKTP_FLD_CURRENT_ID, current.username());
    return message;
}

void appendUserWithCloud(VKTPMessage& message, unsigned nameCode, const VKTPIdentity& user) {
    message.appendField(nameCode, user.username());
    message.appendFieldWithIntValue(VKTP_FLD_CLOUD_ID, user.cloud());
}

void appendBuddyList(VKTPMessage& message, const std::vector<VKTPIdentityPtr>& users) {
    appendList(message, VKTP_FLD_BUDDIES_RECORD_LIST, users,
               [&](const VKTPIdentityPtr& user) { appendUserWithCloud(message, VKTP_FLD_BUDDY, *user); });
}
