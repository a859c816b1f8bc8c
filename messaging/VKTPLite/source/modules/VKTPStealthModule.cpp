#include "vktp/modules/VKTPStealthModule.h"

#include "support/VKTPFields.h"
#include "vktp/VKTPService.h"

namespace {

enum Visibility { visibleToAll = 1, invisibleToAll = 2 };
enum ListFlag { flagClear = 1, flagSet = 2 };
constexpr int noErrorField = -1;

void appendUsers(const VKTPFields& record, std::vector<VKTPIdentityPtr>& users) {
    const auto user = jxfMake<VKTPIdentity>();
    for (const auto& field : record) {
        if (field.code() == VKTP_FLD_CLOUD_ID) user->setCloud(field.number());
        if (field.code() != VKTP_FLD_BUDDY) continue;
        user->setUsername(field.value());
        users.push_back(user);
    }
}

struct ListAnswer {
    explicit ListAnswer(const VKTPFields& fields) {
        for (auto& field : fields) {
            switch (field.code()) {
                case VKTP_FLD_FLAG: flag = field.number(); break;
                case VKTP_FLD_COMMAND: operation = field.number(); break;
                case VKTP_FLD_ERROR_CODE: errorCode = field.number(); break;
                case VKTP_FLD_START_OF_LIST:
                    if (field.number() != VKTP_FLD_BUDDIES_RECORD_LIST) break;
                    hasList = true;
                    for (const VKTPFields& record : fields.records(*field.list())) appendUsers(record, users);
            }
        }
    }

    int operation = VKTP_VISIBILITY_RESET;
    int flag = flagClear;
    int errorCode = noErrorField;
    bool hasList = false;
    std::vector<VKTPIdentityPtr> users;
};

}  // namespace

void VKTPStealthModule::sendSetVisibility(bool visible) {
    if (service().isEmpty()) return;
    const auto request = VKTPMessage::make(OES_SET_VISIBILITY);
    request->appendFieldWithIntValue(VKTP_FLD_FLAG, visible ? visibleToAll : invisibleToAll);
    service().lockOrThrow()->sendMessage(request);
}

void VKTPStealthModule::sendVisibilityListMessage(VKTP_Command command, const VKTPIdentity& current,
                                                  VKTP_VisibilityCommand operation, const Users& users, bool flag) {
    if (service().isEmpty()) return;
    const auto request = makeRequest(command, current);
    request->appendFieldWithIntValue(VKTP_FLD_COMMAND, operation);
    request->appendFieldWithIntValue(VKTP_FLD_FLAG, flag ? flagSet : flagClear);
    if (operation != VKTP_VISIBILITY_RESET) appendBuddyList(*request, users);
    service().lockOrThrow()->sendMessage(request);
}

void VKTPStealthModule::processMessage(VKTPMessagePtr message) {
    const int command = message->getCommand();
    const bool aboutList = command == OES_EDIT_INVISIBLE_TO_LIST || command == OES_EDIT_VISIBLE_TO_LIST;
    if (aboutList && message->getStatus() == OES_STATUS_NOTIFY) handleVisibilityListMessage(*message);
}

void VKTPStealthModule::handleVisibilityListMessage(const VKTPMessage& message) const {
    ListAnswer answer{VKTPFields(message)};
    const bool reset = answer.operation == VKTP_VISIBILITY_RESET;
    if (answer.errorCode == noErrorField || (answer.users.empty() && (answer.hasList || !reset))) return;
    if (reset) answer.users.clear();
    notifyObservers(message.getCommand() == OES_EDIT_INVISIBLE_TO_LIST ? &VKTPStealthObserver::onInvisibleToList
                                                                       : &VKTPStealthObserver::onVisibleToList,
                    answer.operation, answer.flag, answer.users, answer.errorCode);
}
