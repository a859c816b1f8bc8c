#include "support/VKTPFields.h"

#include <unordered_set>

JXFSharedPtr<VKTPMessageList> VKTPFieldCursor::list() {
    // Without this, a list that is never closed would be read to the end of the message each time.
    if (fields_ && !fields_->isClosed(index_)) return jxfMake<VKTPMessageList>();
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
    closed();  // once for the message, not once for each record
    for (const auto& record : list.records()) {
        views.emplace_back(message_, *record);
        views.back().closed_ = closed_;
    }
    return views;
}

bool VKTPFields::isClosed(unsigned position) const {
    const Closed& closed = this->closed();
    return position < closed.size() && closed[position];
}

const VKTPFields::Closed& VKTPFields::closed() const {
    if (closed_) return *closed_;
    // From the end, so that each list learns in one step whether its end marker is still to come.
    auto closed = std::make_shared<Closed>(message_.getNumberOfFields());
    std::unordered_set<int> endsLater;
    for (unsigned index = message_.getNumberOfFields(); index-- > 0;) {
        const unsigned code = message_.getFieldTypeAt(index);
        if (code == VKTP_FLD_END_OF_LIST) endsLater.insert(readInteger(message_.getFieldBytesAt(index)));
        if (code == VKTP_FLD_START_OF_LIST)
            (*closed)[index] = endsLater.contains(readInteger(message_.getFieldBytesAt(index)));
    }
    closed_ = closed;
    return *closed_;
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
