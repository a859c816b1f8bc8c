#include "vktp/modules/VKTPProfilesModule.h"

#include "support/VKTPFields.h"
#include "vktp/VKTPService.h"

namespace {

using Lock = JXFSharedMutex::JXFLock;

constexpr unsigned lastVersionWithActivation = 15;

class ProfileManagerRelay : public IProfileManager {
public:
    explicit ProfileManagerRelay(JXFWeakPtr<VKTPProfilesModule> module) : module_(std::move(module)) {}

    bool isMyProfile(VKTPIdentityPtr identity) override {
        const auto module = module_.lock();
        return module && module->isMyProfile(identity);
    }

    JXFSharedPtr<VKTPIdentityList> activeProfiles() override {
        const auto module = module_.lock();
        return module ? module->activeProfiles() : nullptr;
    }

private:
    JXFWeakPtr<VKTPProfilesModule> module_;
};

}  // namespace

void VKTPProfilesModule::setServiceAccess(JXFWeakPtr<IServiceAccess> access) {
    if (const auto channel = access.lock()) channel->setProfileManager(jxfMake<ProfileManagerRelay>(this));
}

void VKTPProfilesModule::onConnectionStateChanged(VKTP_ConnectionState state) {
    VKTPModule::onConnectionStateChanged(state);
    if (state != VKS_Offline && state != VKS_LoggingOff) return;
    const Lock lock(profilesLock_, JXFSharedMutex::exclusive);
    myProfiles_.clear();
}

/// Hands out copies: a caller who changed a member of a set would break its order.
JXFSharedPtr<VKTPIdentityList> VKTPProfilesModule::listOf(const VKTPIdentitySet& profiles) const {
    const Lock lock(profilesLock_, JXFSharedMutex::shared);
    auto list = jxfMake<VKTPIdentityList>();
    for (const VKTPIdentityPtr& profile : profiles) list->pushBack(profile->clone());
    return list;
}

JXFSharedPtr<VKTPIdentityList> VKTPProfilesModule::activeProfiles() const { return listOf(activeProfiles_); }

bool VKTPProfilesModule::isActiveProfile(const VKTPIdentityPtr& identity) const {
    const Lock lock(profilesLock_, JXFSharedMutex::shared);
    return activeProfiles_.contains(identity);
}

bool VKTPProfilesModule::isMyProfile(const VKTPIdentityPtr& identity) const {
    const Lock lock(profilesLock_, JXFSharedMutex::shared);
    return myProfiles_.contains(identity);
}

void VKTPProfilesModule::setActive(const VKTPIdentityPtr& profile, bool active) {
    const Lock lock(profilesLock_, JXFSharedMutex::exclusive);
    if (active)
        activeProfiles_.insert(profile->clone());
    else
        activeProfiles_.erase(profile);
}

void VKTPProfilesModule::activateProfile(const VKTPIdentityPtr& profile) {
    const auto owner = service().lock();
    if (!owner || !profile) return;
    if (owner->connectionState() == VKS_Offline) return setActive(profile, true);
    if (owner->isConnected() && *profile->username() != *owner->username()->username())
        sendRequest(OES_ACTIVATE_ID, *profile);
}

void VKTPProfilesModule::deactivateProfile(const VKTPIdentityPtr& profile) {
    if (profile) sendRequest(OES_DEACTIVATE_ID, *profile);
}

void VKTPProfilesModule::sendRequest(VKTP_Command command, const VKTPIdentity& profile) const {
    const auto request = VKTPMessage::make(command);
    if (request->getVersion() > lastVersionWithActivation) return;
    request->appendField(VKTP_FLD_USER_ID, profile.username());
    sendToService(request);
}

void VKTPProfilesModule::processMessage(VKTPMessagePtr message) {
    const int command = message->getCommand();
    const int status = message->getStatus();
    if (command == OES_PRELOGIN_DATA && status == OES_STATUS_OK) handlePreloginData(*message);
    if ((command == OES_ACTIVATE_ID || command == OES_DEACTIVATE_ID) && status == OES_STATUS_NOTIFY)
        handleActivationNotice(*message, command == OES_ACTIVATE_ID);
}

void VKTPProfilesModule::handleActivationNotice(const VKTPMessage& message, bool active) {
    const auto profile = VKTPFields(message).user(VKTP_FLD_USER_ID);
    if (!profile->hasUsername()) return;
    setActive(profile, active);
    notifyObservers(active ? &VKTPProfilesObserver::onProfileActivated : &VKTPProfilesObserver::onProfileDeactivated,
                    profile);
}

void VKTPProfilesModule::handlePreloginData(const VKTPMessage& message) {
    if (service().expired()) return;
    VKTPIdentitySet listed;
    for (const auto& field : VKTPFields(message)) {
        if (field.code() != VKTP_FLD_IDENTITY_LIST) continue;
        for (const JXFStringPtr& name : splitAtCommas(field.bytes())) listed.insert(VKTPIdentity::make(name)->clone());
    }
    {
        const Lock lock(profilesLock_, JXFSharedMutex::exclusive);
        myProfiles_ = std::move(listed);
        std::erase_if(activeProfiles_, [&](const VKTPIdentityPtr& profile) { return !myProfiles_.contains(profile); });
    }
    notifyObservers(&VKTPProfilesObserver::onProfileList, listOf(myProfiles_), activeProfiles());
}
