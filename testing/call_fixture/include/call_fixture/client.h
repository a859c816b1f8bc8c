// An application of the calling library inside the test's own process. It uses nothing but the C interface.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "call_fixture/voice_service.h"
#include "rmp/counted_string.h"
#include "vokla/vokla.h"

namespace call_fixture {

using vokla::to_counted_string;
using vokla::to_string;

/// What tests want to know of an event.
struct event {
    std::int32_t code = 0;
    vokla_call* call = nullptr;
    std::int32_t value = 0;   ///< the payload's first number: the status, state, info code, kind or flag
    std::int32_t detail = 0;  ///< its second: the end code, digit, message id or upload rate
    std::string text{};
    bool has_video = false;
    vokla_video_snapshot snapshot{};
    std::size_t number = 0;  ///< its place among the client's events
};

class call;

/// Answers challenges and acknowledges connections by itself. Its waits throw when nothing comes.
class client {
public:
    struct options {
        std::string cookie = "good";  ///< empty leaves challenges to the test
        vokla_proxy_info proxy{};
        std::int32_t thread_priority = vokla_thread_normal;
        bool log_in = true;                                            ///< start, and wait for the login
        std::function<void(vokla_service*, const event&)> on_event{};  ///< on the service's thread
    };

    client(const voice_service& service, const std::string& user) : client(service, user, options{}) {}
    client(const voice_service& service, const std::string& user, options chosen);
    /// Destroys the service without stopping it.
    ~client() { vokla_destroy(service_); }

    operator vokla_service*() const { return service_; }

    /// The oldest matching event that has not been taken yet.
    event take(vokla_event_code code, std::optional<std::int32_t> value = {}, const call* of = nullptr);
    /// All events of that call so far, taken or not; with null those of the service.
    std::vector<event> events(const call* of = nullptr) const;
    /// The service's events so far, as in "1(1) 2 3(0)".
    std::string history() const;
    std::string statistics() const;
    /// Drops every event so far, taken or not, so that a long run holds no more than its latest calls'.
    void forget();

    call create_call(const vokla_call_setup& setup);
    call create_call(const std::string& address, vokla_call_type type = vokla_call_computer);
    call dial(const std::string& address, vokla_call_type type = vokla_call_computer);
    /// Waits for an incoming call, which does not ring yet.
    call offered();
    /// Waits for an incoming call and lets it ring.
    call ringing();

    std::atomic<bool> acknowledges = true;

private:
    static void on_event(vokla_call* call, std::int32_t code, void* payload, void* self);

    const options options_;
    vokla_service* service_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::size_t forgotten_ = 0;
    std::vector<event> all_;
    std::vector<event> untaken_;
};

class call {
public:
    /// Earlier events than `first_event` are those of a destroyed call that had the same handle.
    call(client& owner, vokla_call* handle, std::size_t first_event = 0)
        : owner_(&owner), handle_(handle), first_event_(first_event) {}
    call(client& owner, const event& offer) : call(owner, offer.call, offer.number) {}

    bool owns(const event& seen) const { return seen.call == handle_ && seen.number >= first_event_; }

    /// Calls a function of the library on this call.
    template <class Function, class... Arguments>
    auto operator()(Function function, Arguments... arguments) const {
        return function(*owner_, handle_, arguments...);
    }

    event take(vokla_event_code code, std::optional<std::int32_t> value = {}) const {
        return owner_->take(code, value, this);
    }
    event reaches(vokla_call_state state) const { return take(vokla_ev_session_state, state); }
    event reports(vokla_info_code code) const { return take(vokla_ev_session_info, code); }
    /// Waits for the disconnection.
    std::int32_t end_code() const { return reaches(vokla_state_disconnected).detail; }
    /// The states so far, as in "1 2 4".
    std::string states() const;
    std::string statistic(std::int32_t key) const;

private:
    client* owner_;
    vokla_call* handle_;
    std::size_t first_event_;
};

struct both_ends {
    call caller;
    call callee;
};

/// Places a call, answers it and waits until both ends are connected.
both_ends connect(client& caller, client& callee, const std::string& callee_name);

/// Two-way video from the default camera, with the peer's picture recorded in `path`, which must outlive the record.
vokla_media_info recorded_video(const std::string& path);

}  // namespace call_fixture
