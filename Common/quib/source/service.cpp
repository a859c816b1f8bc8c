#include "quib/sf/service.h"

bool st_service_get_version(st_service_version* version) {
    *version = {.major = 1, .minor = 0};
    return true;
}

namespace quib::sf {
namespace {

// How long a thread that pumps a service sleeps before it looks for new events.
constexpr sys::milliseconds pump_step{2};

}  // namespace

struct completion::promise {
    ~promise() { answer->complete(false); }
    std::shared_ptr<complete_event> answer = std::make_shared<complete_event>();
};

completion::completion() : promise_(std::make_shared<promise>()) {}

void completion::complete(bool result) const { promise_->answer->complete(result); }

std::shared_ptr<complete_event> completion::waiting_side() const { return promise_->answer; }

void complete_event::complete(bool result) {
    if (completed_.test_and_set()) return;
    result_ = result;
    signal_.set();
}

bool complete_event::wait(service& handler, sys::milliseconds timeout) { return handler.wait_for(signal_, timeout); }

service::service(int own_thread, std::int64_t required_version, log_writer log) : service(own_thread) {
    st_service_version version{};
    st_service_get_version(&version);
    if (required_version > version.major) error_site(log).raise("the required service version is not supported");
}

service::~service() { tag_ = 0; }

event_queue& service::get_queue() {
    if (tag_ != valid_tag) logger("quib::sf::service::get_queue").error("the service is corrupted");
    return queue_;
}

void service::start_worker() {
    if (has_thread()) machine_->start_worker(own_thread_);
}

bool service::pump_messages() {
    if (has_thread()) error_site(logger("quib::sf::service::pump_messages")).raise("invalid call to pump_messages()");
    return machine_->process_events();
}

bool service::wait(isystem* host, sys::milliseconds timeout) { return !host || wait_for(host->finished(), timeout); }

bool service::wait_for(sys::event& signal, sys::milliseconds timeout) {
    if (is_current_thread()) return signal.wait(sys::milliseconds(0));
    return has_thread() ? signal.wait(timeout) : pump_until(signal, timeout);
}

bool service::pump_until(sys::event& signal, sys::milliseconds timeout) {
    for (sys::milliseconds waited{0}; timeout == sys::infinite || waited <= timeout; waited += pump_step) {
        try {
            if (!pump_messages()) return false;
        } catch (const std::exception&) {
            // Already logged. Leaving now would leave the request queued, pointing into a frame that has gone.
        }
        if (signal.wait(waited == timeout ? sys::milliseconds(0) : pump_step)) return true;
    }
    return false;
}

bool service::refuses_to_wait(const smx::event& request) const {
    if (!is_current_thread()) return false;
    logger("quib::sf::service::request").error("%s cannot be waited for on the service's own thread", request.name());
    return true;
}

callback_cookie service::register_callback(log_writer log, callback_fn function, void* user_data) {
    callback_cookie cookie = 0;
    if (function) request(event::register_callback(log, &cookie, function, user_data), priority::front);
    return cookie;
}

void service::unregister_callback(log_writer log, callback_cookie cookie) {
    event::unregister_callback removal(log, cookie);
    if (is_current_thread())
        post(std::move(removal), priority::front);
    else
        request(std::move(removal), priority::front);
}

bool destroy_service(log_writer log, service* handle) {
    if (handle && handle->is_current_thread()) {
        // The machine would end under the handler that is running, and its thread would wait for itself.
        log.error("a service cannot be destroyed on its own thread");
        return false;
    }
    log.status("releasing service");
    delete handle;
    log.status("service released");
    return true;
}

}  // namespace quib::sf
