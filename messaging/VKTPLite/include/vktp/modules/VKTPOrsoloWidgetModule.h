#pragma once

#include "vktp/VKTPModule.h"
#include "vktp/VKTPUserRecords.h"

/// A widget's id or name is an empty pointer when the server left it out; an `action` that is not 0 to 4 is -1.
class VKTP_API VKTPOrsoloWidgetObserver : public virtual JXFObject {
public:
    virtual void onWidgetBuddyList(std::vector<JXFSharedPtr<VKTPOrsoloWidgetInfo>> widgets) = 0;
    virtual void onWidgetBuddyInfo(JXFConstStringPtr widgetId, JXFSharedPtr<VKTPOrsoloWidgetVisitor> visitor) = 0;
    virtual void onWidgetAction(int action, VKTPIdentityPtr user, JXFConstStringPtr widgetId,
                                JXFConstStringPtr widgetName) = 0;
    virtual void onWidgetActionError(int action, VKTPIdentityPtr user, JXFConstStringPtr widgetId,
                                     JXFConstStringPtr widgetName, int errorCode) = 0;
};

/// Widgets are items on the server that a user owns and others visit.
class VKTP_API VKTPOrsoloWidgetModule : public VKTPModuleWithObserver<VKTPOrsoloWidgetObserver> {
public:
    static constexpr const char* VKTP_MODULE_NAME = "com.orsolo.vktp.orsoloWidget";

    VKTPOrsoloWidgetModule() : VKTPModuleWithObserver(VKTP_MODULE_NAME) {}

    /// Any thread. Throws JXFBadWeakPtrException without a service.
    void activateWidget(const JXFSharedPtr<const VKTPIdentity>& user, const JXFConstStringPtr& widgetId,
                        const JXFConstStringPtr& widgetName, bool activate);

protected:
    void processMessage(VKTPMessagePtr message) override;

private:
    void handleWidgetBuddyList(const VKTPMessage& message) const;
    void handleWidgetBuddyInfo(const VKTPMessage& message) const;
    void handleWidgetAction(const VKTPMessage& message) const;
};
