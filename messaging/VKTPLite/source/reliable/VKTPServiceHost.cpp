// The only place where reliable messaging knows the service.

#include "reliable/VKTPReliableMessagingEngine.h"
#include "vktp/VKTPService.h"

namespace {

// Answers the engine's questions by locking the service afresh on each call. Once the service has
// gone, the answers are null or false, so callers have to cope with both.
class ServiceHost : public VKTPReliableMessagingHost {
public:
    explicit ServiceHost(JXFWeakPtr<VKTPService> service) : service_(std::move(service)) {}

    JXFStringPtr userName() const override {
        const auto service = service_.lock();
        // Either the service or its user may be null, and each is checked before the next step
        // uses it.
        const auto user = service ? service->username() : nullptr;
        return user ? user->username() : nullptr;
    }

    bool isBuddy(const VKTPIdentityPtr& user) const override {
        const auto service = service_.lock();
        return service && service->isBuddy(user);
    }

    bool isMyProfile(const VKTPIdentityPtr& user) const override {
        const auto service = service_.lock();
        return service && service->isMyProfile(user);
    }

    JXFStringPtr configuredLoggerName() const override {
        const auto database = configuration();
        return database ? database->getReliableMessagingLoggerName() : nullptr;
    }

    JXFSharedPtr<VKTPReliableMessagingSettings> configuredSettings() const override {
        const auto database = configuration();
        return database ? database->getReliableMessagingSettings() : nullptr;
    }

private:
    // Returns a strong pointer, so the database outlives the service lock that ends with this
    // function.
    JXFSharedPtr<VKTPConfigurationDatabase> configuration() const {
        const auto service = service_.lock();
        return service ? service->getConfigurationDB() : nullptr;
    }

    JXFWeakPtr<VKTPService> service_;
};

}  // namespace

JXFSharedPtr<VKTPReliableMessaging> VKTPReliableMessaging::make(const JXFWeakPtr<VKTPService>& service) {
    // The engine owns the host, and the host refers to the service only weakly, so this link
    // cannot form an ownership cycle.
    return jxfMake<VKTPReliableMessagingEngine>(std::make_unique<ServiceHost>(service));
}
