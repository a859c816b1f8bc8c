// Takes the place of the signalling service, so that a test plays the peer.
#pragma once

#include <atomic>

#include "st_session/st_session.h"
#include "test_support/waiting.h"
#include "vokla_types/connection_info.h"

namespace st_session {

class service {
public:
    struct request {
        std::string name;  ///< with its argument, as "reject 5"
        vokla::session_description content;
    };

    /// The service that was created last.
    static inline service* newest = nullptr;
    /// While it is set, no service can be created.
    static inline std::atomic<bool> refused = false;

    void report(int code, const void* data = nullptr) const { callback(code, const_cast<void*>(data), user_data); }
    void report(int code, const vokla::session_description& description) const;

    test_support::mailbox<request> requests;
    std::string parties;  ///< "local remote"
    std::atomic<bool> stopped = false;
    quib::sf::callback_fn callback = nullptr;
    void* user_data = nullptr;
};

}  // namespace st_session
