// The C functions for the service's life, its events and the login.
#include "api/entry.h"
#include "vokla/vokla.h"

using namespace vokla::entry;
using quib::sf::priority;
using vokla::service;
namespace api = vokla::fsm::event::api;

namespace {

/// Marks of the service's progress in the log; the system machine sets 0, 2 and 3.
enum perf_mark { starting = 1, stopping = 4, stopped = 5, destroying = 6, destroyed = 7 };

void mark(const char* function, perf_mark number) { scribo_perf(vokla::logger.component, function, number); }

/// Inside a callback the request can only be handled once that has returned.
template <class Request>
void request_unless_in_callback(service& self, Request request, priority place) {
    if (self.is_current_thread()) return self.post(std::move(request), place);
    self.request(std::move(request), place);
}

}  // namespace

vokla_version* vokla_get_version(vokla_version* version) {
    st_service_version ours{};
    st_service_get_version(&ours);
    if (version) *version = {static_cast<std::int32_t>(ours.major), static_cast<std::int32_t>(ours.minor)};
    return version;
}

vokla_service* vokla_create(const vokla_create_info* info) {
    if (!info) return nullptr;
    return reinterpret_cast<vokla_service*>(quib::sf::create_service<service>(vokla::entry::log, *info));
}

void vokla_start(vokla_service* handle) {
    mark(__func__, starting);
    with_service(handle, [](service& self) { self.start(); });
}

void vokla_stop(vokla_service* handle) {
    mark(__func__, stopping);
    with_service(handle, [](service& self) { self.stop(); });
    mark(__func__, stopped);
}

void vokla_destroy(vokla_service* handle) {
    service* const self = from_handle(handle);
    if (self && self->is_current_thread())
        return vokla::logger(__func__).error("a callback cannot destroy its own service");
    mark(__func__, destroying);
    quib::sf::destroy_service(vokla::entry::log, self);
    mark(__func__, destroyed);
}

void vokla_set_log_level(vokla_service* handle, int32_t level) {
    to_system(handle, [&] { return api::log_level{.level = level}; });
}

void vokla_register_cb(vokla_service* handle, vokla_callback_fn function, void* user_data) {
    with_service(handle, [&](service& self) {
        request_unless_in_callback(self, api::register_callback{.function = required(function), .user_data = user_data},
                                   priority::front);
    });
}

void vokla_unregister_cb(vokla_service* handle, vokla_callback_fn function, void* user_data) {
    with_service(handle, [&](service& self) {
        request_unless_in_callback(self, api::unregister_callback{.function = function, .user_data = user_data},
                                   priority::normal);
    });
}

void vokla_create_event_loop(vokla_service* handle) {
    with_service(handle, [](service& self) { self.create_event_loop(); });
}

bool vokla_get_event(vokla_service* handle, vokla_event* event) {
    return with_service(handle, [&](service& self) {
        vokla_event& record = required(event);
        vokla::generic_event* const oldest = self.get_event().release();
        if (oldest) oldest->to_public(record);
        return oldest != nullptr;
    });
}

void vokla_free_event(vokla_service*, vokla_event* event) {
    if (event) delete static_cast<vokla::generic_event*>(std::exchange(event->internal, nullptr));
}

void vokla_authenticate(vokla_service* handle, const counted_string* o_cookie, const counted_string* t_cookie,
                        const counted_string* crumb, const counted_string* unused, int32_t at_value) {
    to_system(handle, [&] {
        return api::challenge_reply{.o_cookie = text(o_cookie),
                                    .t_cookie = text(t_cookie),
                                    .crumb = text(crumb),
                                    .fourth_text = text(unused),
                                    .at_value = at_value};
    });
}

void vokla_refresh_cookies(void) {}

void vokla_detect_bandwidth(vokla_service* handle) {
    to_system(handle, [] { return api::detect_bw{}; });
}

int32_t vokla_get_session_stat(vokla_service* handle, char* buffer, int32_t length) {
    std::int32_t result = 0;
    with_service(handle, [&](service& self) {
        self.request(api::get_session_stat{.reply = {buffer, length, &result}});
    });
    return result;
}
