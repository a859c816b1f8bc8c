#pragma once

#include "vokla_handles/session_service.h"

namespace vokla {

/// A call's service, made of its host and the machine that begins in `Initial`.
template <class System, class Initial>
class call_service final : public session_service {
public:
    template <class CreateInfo>
    explicit call_service(const std::shared_ptr<CreateInfo>& info)
        : session_service(info), host_(info, get_queue()), machine_(*this, host_, quib::smx::initial<Initial>()) {}

    quib::sf::isystem& host() override { return host_; }
    std::optional<std::int32_t> media_failure_code() const override { return host_.media_failure_code(); }

private:
    System host_;
    quib::smx::state_machine_th machine_;
};

}  // namespace vokla
