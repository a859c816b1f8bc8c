/*
 * Plays the signalling service in memory: calls that act on a session are recorded by name in its
 * `requests` mailbox, where a test can read them, and nothing goes over a network. In the other
 * direction the test calls `report`, which runs the registered callback directly on the test's own
 * thread. A callback must therefore be registered before the first report.
 */
#include "scripted_signalling.h"

using st_session::service;

namespace {

bool note(service* to, const std::string& name, const st_session_offer& offer = {}) {
    to->requests.put({name, {offer.description.media, offer.custom}});
    return true;
}

std::string with_kind(const char* name, st_session_reject_kind kind) {
    // The parentheses matter: `name + ' '` alone would move the pointer by the character's value
    // instead of joining text. Kind 5 with "reject" gives "reject 5".
    return name + (' ' + std::to_string(static_cast<int>(kind)));
}

}  // namespace

void service::report(int code, const vokla::session_description& description) const {
    // The offer borrows `description.custom` and lives on this stack frame, so a callback must
    // copy what it wants to keep.
    const st_session_offer offer{{{}, 0, to_plain_connection_info_list(description.media)}, description.custom.get()};
    report(code, &offer);
}

service* st_session_create(const tag_st_session_create_info* info) {
    // A refusal leaves `newest` pointing at the service created before.
    if (service::refused) return nullptr;
    service::newest = new service;
    service::newest->parties = vokla::to_string(info->local_user) + ' ' + vokla::to_string(info->remote_user);
    return service::newest;
}

bool st_session_destroy(service* ended) {
    delete ended;
    return true;
}

quib::callback_cookie st_session_register_cb(service* to, quib::sf::callback_fn function, void* user_data) {
    to->callback = function;
    to->user_data = user_data;
    return 1;
}

bool st_session_unregister_cb(service*, quib::callback_cookie) { return true; }
void st_session_start(service*) {}
// The assignment sets the flag and also yields the true that reports success.
bool st_session_stop(service* to) { return to->stopped = true; }

bool st_session_allocate(service* to, const rmp_custom_params* custom) { return note(to, "allocate", {{}, *custom}); }
bool st_session_make_outgoing(service* to, const st_session_offer* offer) { return note(to, "invite", *offer); }
// The offer is dropped here, so a "ring" request has empty content.
bool st_session_ring_incoming(service* to, const st_session_offer*) { return note(to, "ring"); }
bool st_session_accept_incoming(service* to, const st_session_offer* answer) { return note(to, "accept", *answer); }
bool st_session_reject_incoming(service* to, st_session_reject_kind kind) {
    return note(to, with_kind("reject", kind));
}
void st_session_local_update(service* to, const st_session_offer* offer) { note(to, "update", *offer); }
void st_session_accept_remote_update(service* to, const st_session_offer* answer) {
    note(to, "accept update", *answer);
}
void st_session_reject_remote_update(service* to, st_session_reject_kind kind) {
    note(to, with_kind("reject update", kind));
}
void st_session_local_release(service* to) { note(to, "release"); }

void st_session_send_custom_msg(service* to, const rmp_custom_params* custom, std::uintptr_t context) {
    note(to, "message " + std::to_string(context), {{}, *custom});
}
