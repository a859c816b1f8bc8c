#include "support/VKTPFields.h"

#include <optional>

#include <unordered_map>

JXFSharedPtr<VKTPMessageList> VKTPFieldCursor::list() {
    // Without this, a list that is never closed would be read to the end of the message each time.
    if (fields_ && !fields_->isClosed(index_)) return jxfMake<VKTPMessageList>();
    auto found = peekList();
    if (found->isValid()) index_ = static_cast<unsigned>(found->end());
    return found;
}

void VKTPFieldCursor::skipList() {
    if (!fields_) {
        list();
    } else if (const unsigned end = fields_->endOfList(index_)) {
        index_ = end;
    }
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

bool VKTPFields::agrees(unsigned code, unsigned otherCode) const {
    std::optional<std::string_view> seen;
    for (const auto& field : *this) {
        if (field.code() != code && field.code() != otherCode) continue;
        if (seen && *seen != field.bytes()) return false;
        seen = field.bytes();
    }
    return true;
}

int VKTPFields::number(unsigned code, int whenAbsent) const {
    const VKTPFieldCursor field = last(code);
    return field.atEnd() ? whenAbsent : field.number();
}

std::vector<VKTPFields> VKTPFields::records(const VKTPMessageList& list) const {
    std::vector<VKTPFields> views;
    if (!list.isValid()) return views;
    ends();  // once for the message, not once for each record
    for (const auto& record : list.records()) {
        views.emplace_back(message_, *record);
        views.back().ends_ = ends_;
    }
    return views;
}

unsigned VKTPFields::endOfList(unsigned position) const {
    const Ends& ends = this->ends();
    return position < ends.size() ? ends[position] : 0;
}

const VKTPFields::Ends& VKTPFields::ends() const {
    if (ends_) return *ends_;
    // From the end, so that each list finds in one step the first end marker of its kind behind it, as a list that
    // is read does; none lies beyond a field without a number, where the reading of a list stops.
    auto ends = std::make_shared<Ends>(message_.getNumberOfFields());
    std::unordered_map<int, unsigned> nextEnd;
    for (unsigned index = message_.getNumberOfFields(); index-- > 0;) {
        const unsigned code = message_.getFieldTypeAt(index);
        if (code == VKTP_FLD_NONE) nextEnd.clear();
        if (code == VKTP_FLD_END_OF_LIST) nextEnd[readInteger(message_.getFieldBytesAt(index))] = index;
        if (code == VKTP_FLD_START_OF_LIST) {
            const auto end = nextEnd.find(readInteger(message_.getFieldBytesAt(index)));
            if (end != nextEnd.end()) (*ends)[index] = end->second;
        }
    }
    ends_ = ends;
    return *ends_;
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
