/*
 * Offers the registration machine as plain functions on a handle. Creating the service builds the
 * host, then the machine that drives it, and starts the worker. Start, login, the authentication
 * answer and logout then only post an event, so they return before the work is done, and results
 * reach the owner through the registered callbacks.
 */
#include "quib/sf/service.h"
#include "states.h"

namespace st_reg {

class service : public quib::sf::service {
public:
    explicit service(const tag_st_reg_create_info& info)
        : quib::sf::service(info.thread_priority, info.version_major, machine_log),
          host(*this, get_queue(), info),
          machine_(*this, host, quib::smx::initial<fsm::state_idle>()) {
        // Comes last, because the worker may dispatch events to the host and the machine as soon
        // as it runs.
        start_worker();
    }

    system host;

private:
    // Must stay declared after host: members are built in declaration order, and the machine's
    // first state is given the host.
    quib::smx::state_machine_th machine_;
};

}  // namespace st_reg

using namespace st_reg;
using namespace st_reg::fsm::event;

st_reg_handle st_reg_create(const tag_st_reg_create_info* info) {
    return info ? quib::sf::create_service<service>(machine_log, *info) : nullptr;
}

bool st_reg_destroy(st_reg_handle handle) { return quib::sf::destroy_service(machine_log, handle); }

void st_reg_start(st_reg_handle handle) { handle->post(start{}); }

// The stop goes to the front of the queue, ahead of events still waiting there. The call then
// waits on the host, whose finish() sets the finished() signal once the machine enters
// state_stopped.
bool st_reg_stop(st_reg_handle handle) {
    handle->post(stop{}, quib::sf::priority::front);
    return handle->wait(&handle->host);
}

void st_reg_login(st_reg_handle handle, const st_reg_login_params* params) {
    handle->post(ev_login{.user = vokla::to_string(params->user),
                          .alias = vokla::to_string(params->alias),
                          .password = vokla::to_string(params->password),
                          .custom = rmp::custom_params(params->custom)});
}

void st_reg_auth_response(st_reg_handle handle, const st_reg_auth_params* answer) {
    handle->post(ev_auth_response{.custom = rmp::custom_params(*answer)});
}

void st_reg_logout(st_reg_handle handle) { handle->post(ev_logout{}); }

quib::callback_cookie st_reg_register_cb(st_reg_handle handle, quib::sf::callback_fn function, void* user_data) {
    return handle->register_callback(machine_log, function, user_data);
}

bool st_reg_unregister_cb(st_reg_handle handle, quib::callback_cookie cookie) {
    handle->unregister_callback(machine_log, cookie);
    return true;
}
