/*
 * Switches a user's widget on or off and turns the widget messages that arrive into objects for
 * the observers. processMessage picks a handler by command and status; the handler reads the
 * fields, builds widgets and visitors from them and notifies. Nothing is kept between messages, so
 * observers have to store what they need. The answer to activateWidget comes back through the same
 * path, as an action.
 */
#include "vktp/modules/VKTPOrsoloWidgetModule.h"

#include "support/VKTPFields.h"
#include "vktp/VKTPService.h"

namespace {

using Observer = VKTPOrsoloWidgetObserver;

constexpr VKTP_CustomStatusLinkType visitorLinkType = 4;
constexpr int highestAction = 4;

// Reads a visitor both from a record in a widget's list and from a whole message, as
// handleWidgetBuddyInfo does. Fields with other codes are therefore skipped, and if a field is
// repeated the last one counts.
JXFSharedPtr<VKTPOrsoloWidgetVisitor> handleWidgetVisitorRecord(const VKTPFields& record) {
    auto visitor = jxfMake<VKTPOrsoloWidgetVisitor>();
    const auto status = jxfMake<VKTPUserStatusInfo>();
    // Attached while still empty. The visitor and this function share the object, so what the loop
    // sets on it reaches the visitor.
    visitor->setStatus(status);
    for (const auto& field : record) {
        switch (field.code()) {
            case VKTP_FLD_ANON_ID: visitor->setId(field.number()); break;
            case VKTP_FLD_ANON_NAME: visitor->setName(field.value()); break;
            case VKTP_FLD_CLOUD_ID: visitor->setCloudId(field.number()); break;
            case VKTP_FLD_TIME: visitor->setLoginTime(field.value()); break;
            case VKTP_FLD_CAPABILITY_MATRIX: visitor->setCapabilityMatrix(field.value()); break;
            case VKTP_FLD_AWAY_STATUS: status->setAwayStatus(field.value()); break;
            case VKTP_FLD_AWAY_MSG: status->setCustomMessage(field.value()); break;
            case VKTP_FLD_CUSTOM_DND_STATUS: status->setCustomDNDStatus(field.value()); break;
            // The link type is set only together with its data, so a visitor without a link keeps
            // the default type.
            case VKTP_FLD_WIDGET_STATUS_LINK:
                status->setCustomStatusLinkType(visitorLinkType);
                status->setLinkData(field.value());
                break;
        }
    }
    return visitor;
}

// Reads one widget and the visitors nested in it. Visitors from several lists are joined in the
// order of the message.
JXFSharedPtr<VKTPOrsoloWidgetInfo> handleWidgetBuddyListRecord(const VKTPFields& record) {
    auto widget = jxfMake<VKTPOrsoloWidgetInfo>();
    VKTPOrsoloWidgetInfo::Visitors visitors;
    for (auto& field : record) {
        switch (field.code()) {
            case VKTP_FLD_WIDGET_ID: widget->setId(field.value()); break;
            case VKTP_FLD_WIDGET_NAME: widget->setName(field.value()); break;
            case VKTP_FLD_WIDGET_STATUS: widget->setStatus(field.number()); break;
            case VKTP_FLD_START_OF_LIST:
                for (const VKTPFields& visitor : record.records(*field.list()))
                    visitors.push_back(handleWidgetVisitorRecord(visitor));
                break;
        }
    }
    // Set once after the loop, so a widget without a list gets an empty set of visitors.
    widget->setVisitors(std::move(visitors));
    return widget;
}

}  // namespace

// The flag is sent as action type 1 or 0. Throws if the service is gone, in which case nothing is
// sent.
void VKTPOrsoloWidgetModule::activateWidget(const JXFSharedPtr<const VKTPIdentity>& user,
                                            const JXFConstStringPtr& widgetId, const JXFConstStringPtr& widgetName,
                                            bool activate) {
    const auto request = makeRequest(OES_WIDGET_ACTION, *user);
    request->appendField(VKTP_FLD_WIDGET_ID, widgetId);
    request->appendField(VKTP_FLD_WIDGET_NAME, widgetName);
    request->appendFieldWithIntValue(VKTP_FLD_ACTION_TYPE, activate);
    service().lockOrThrow()->sendMessage(request);
}

void VKTPOrsoloWidgetModule::processMessage(VKTPMessagePtr message) {
    const int command = message->getCommand();
    const int status = message->getStatus();
    if (command == OES_WIDGET_BUDDY_LIST && status == OES_STATUS_NOTIFY) handleWidgetBuddyList(*message);
    if (command == OES_WIDGET_BUDDY_INFO && status == OES_STATUS_NOTIFY) handleWidgetBuddyInfo(*message);
    // An action is accepted with a whole range of statuses, both ends included, because failures
    // arrive here as well. The handler tells them apart by the error code, not by the status.
    if (command == OES_WIDGET_ACTION && status >= OES_STATUS_ERR && status <= OES_STATUS_NOTIFY)
        handleWidgetAction(*message);
}

// Collects the widgets of all lists into one notification. A message without a single record
// notifies nobody.
void VKTPOrsoloWidgetModule::handleWidgetBuddyList(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    std::vector<JXFSharedPtr<VKTPOrsoloWidgetInfo>> widgets;
    for (auto& field : fields) {
        if (field.code() != VKTP_FLD_START_OF_LIST) continue;
        for (const VKTPFields& record : fields.records(*field.list()))
            widgets.push_back(handleWidgetBuddyListRecord(record));
    }
    if (!widgets.empty()) notifyObservers(&Observer::onWidgetBuddyList, widgets);
}

// The message itself serves as the visitor record. The cloud is set after reading, so it replaces
// whatever the reader stored: 0 if the id field exists, otherwise -1.
void VKTPOrsoloWidgetModule::handleWidgetBuddyInfo(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto visitor = handleWidgetVisitorRecord(fields);
    // This message has no cloud of its own: a visitor with an id is one of the service's users.
    visitor->setCloudId(message.getFieldExists(VKTP_FLD_ANON_ID) ? 0 : -1);
    notifyObservers(&Observer::onWidgetBuddyInfo, fields.text(VKTP_FLD_WIDGET_ID), visitor);
}

// Reports the action even if its type is missing or unknown; the observers then get -1.
void VKTPOrsoloWidgetModule::handleWidgetAction(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    int action = -1;
    for (const auto& field : fields) {
        // Types from 0 to 4 are accepted and the last valid one counts: 2 followed by 9 stays 2,
        // and a lone 5 leaves -1.
        if (field.code() == VKTP_FLD_ACTION_TYPE && field.number() >= 0 && field.number() <= highestAction)
            action = field.number();
    }
    const auto user = fields.user(VKTP_FLD_CURRENT_ID);
    const auto id = fields.text(VKTP_FLD_WIDGET_ID);
    const auto name = fields.text(VKTP_FLD_WIDGET_NAME);
    // A code other than 0 selects the error callback, which gets the same values plus the code.
    if (const int error = fields.number(VKTP_FLD_ERROR_CODE))
        notifyObservers(&Observer::onWidgetActionError, action, user, id, name, error);
    else
        notifyObservers(&Observer::onWidgetAction, action, user, id, name);
}
