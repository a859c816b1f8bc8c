// Events that the system and the calls post to themselves and to each other.
#pragma once

#include "vokla_types/events/base.h"
#include "vokla_types/settings.h"

namespace vokla::fsm::event {

struct go_next : base<2, "go_next"> {};
struct allocation_timeout : base<3, "allocation_timeout"> {};
struct relogin_timeout : base<4, "relogin_timeout"> {};
struct verify_login_timeout : base<5, "verify_login_timeout"> {};

struct update_settings : base<16, "update_settings"> {
    vokla::settings settings;
};

struct session_stopped : base<22, "session_stopped"> {
    call_handle call = nullptr;
};

struct sdk_stopped : base<24, "sdk_stopped"> {};
struct vad_timeout : base<26, "vad_timeout"> {};
struct internal_media_update : base<31, "internal_media_update"> {};

}  // namespace vokla::fsm::event
