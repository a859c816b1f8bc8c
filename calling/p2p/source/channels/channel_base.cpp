#include "channels/channel_base.h"

#include "p2p/settings.h"
#include "wire/stun.h"

namespace {

constexpr const char* defaultUserId = "48213957";

}  // namespace

P2PCEChannelBase::P2PCEChannelBase(P2PCEChannelContext context) : context_(std::move(context)) {
    const P2PCEChannelSpec& spec = context_.spec;
    context_.local.tid = spec.tid.empty() ? defaultUserId : spec.tid;
    context_.local.password = spec.password.empty()
                                  ? p2p::text_setting("DefaultCheckPassword", std::string(P2PCEStun::integrityFiller))
                                  : spec.password;
}
