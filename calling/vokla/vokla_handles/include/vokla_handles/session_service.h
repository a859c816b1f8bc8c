#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "quib/sf/service.h"
#include "vokla_handles/create_info.h"

namespace vokla {

/// The queue and machine of one call. Its host reports through its callbacks with the `session_notification` codes,
/// and sets its finished event once it has handled `api::stop`.
class session_service : public quib::sf::service {
public:
    virtual quib::sf::isystem& host() = 0;

    /// The end code that a failure of the call's media has decided, if any. Any thread may ask.
    virtual std::optional<std::int32_t> media_failure_code() const = 0;

    session_create_info& create_info() const { return *create_info_; }

    /// Posts `api::stop` and waits until the machine has ended.
    void stop();

protected:
    explicit session_service(std::shared_ptr<session_create_info> info)
        : quib::sf::service(info->thread_priority), create_info_(std::move(info)) {}

private:
    std::shared_ptr<session_create_info> create_info_;
};

// Each raises on failure.

namespace out {
/// Its worker thread is running.
std::shared_ptr<session_service> create_service(std::shared_ptr<service_create_info> info);
}  // namespace out

namespace conf {
/// Its worker thread is running.
std::shared_ptr<session_service> create_service(std::shared_ptr<service_create_info> info);
}  // namespace conf

namespace in {
/// Its worker thread waits for `incoming_session::start`; the service may also be destroyed without ever running.
/// On success it owns the protocol session; when this raises, the caller still does.
std::shared_ptr<session_service> create_service(std::shared_ptr<service_create_info> info);

/// The service of the call that the protocol has reported as `session`, described by `describe`, or none: a call
/// whose description or service cannot be built is logged, answered 480 and forgotten. This one does not raise.
std::shared_ptr<session_service> offer_service(st_protocol::service* protocol, std::uintptr_t session,
                                               const std::function<std::shared_ptr<service_create_info>()>& describe);
}  // namespace in

}  // namespace vokla
