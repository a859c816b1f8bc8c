#pragma once

#include "quib/sf/system.h"
#include "quib/smx/state_machine.h"

struct st_service_version {
    std::uint32_t major;
    std::uint32_t minor;
};

/// The interface version of every service: 1.0.
bool st_service_get_version(st_service_version* version);

namespace quib::sf {

/// What a service's C handle points to: an event queue and the machine that it feeds. Any thread may call it.
/// No wait here ever waits for the calling thread: from inside the service's own machine it fails at once.
class service {
public:
    service(const service&) = delete;
    service& operator=(const service&) = delete;
    virtual ~service();

    /// Logs an error when the handle is not a live service.
    event_queue& get_queue();

    bool has_thread() const { return own_thread_ != sys::no_thread; }
    bool is_current_thread() const { return machine_->is_current_thread(); }

    /// Runs the machine on the calling thread until the queue is empty (true) or stopped (false).
    virtual bool pump_messages();

    /// Waits for the host's finished event; a null host has finished. It pumps a service that has no thread.
    bool wait(isystem* host, sys::milliseconds timeout = sys::infinite);
    /// The same for any signal that the machine gives.
    bool wait_for(sys::event& signal, sys::milliseconds timeout);

    template <class Event>
    void post(Event event, priority place = priority::normal) {
        get_queue().post(std::move(event), place);
    }

    /// Posts an event that has a member `completion`, waits for that, and gives its result. Once this returns the
    /// request will not be handled any more, so it may point to the caller's variables.
    template <class Event>
    bool request(Event event, priority place = priority::normal) {
        if (refuses_to_wait(event)) return false;
        const std::shared_ptr<complete_event> answer = event.completion.waiting_side();
        post(std::move(event), place);
        return answer->wait(*this) && answer->result();
    }

    /// True, with an error line, when the caller is inside the machine that would have to handle the request.
    bool refuses_to_wait(const smx::event& request) const;

    /// Gives 0 on failure.
    callback_cookie register_callback(log_writer log, callback_fn function, void* user_data);
    /// The callback is not called after this returns. From inside the machine: not after the current event.
    void unregister_callback(log_writer log, callback_cookie cookie);

    /// Starts the worker thread, if the service is to have one. Call it once the service is completely built.
    void start_worker();

protected:
    /// `own_thread` is a sys::thread_priority.
    explicit service(int own_thread) : own_thread_(own_thread) {}
    /// Also raises, logging through `log`, when the caller needs a newer interface than ours.
    service(int own_thread, std::int64_t required_version, log_writer log);

private:
    friend smx::state_machine_th;

    bool pump_until(sys::event& signal, sys::milliseconds timeout);

    static constexpr std::uint32_t valid_tag = 0x51554942;

    volatile std::uint32_t tag_ = valid_tag;  // volatile, or the destructor's store would be optimised away
    const int own_thread_;
    event_queue queue_;
    smx::state_machine_th* machine_ = nullptr;
};

/// The body of a service's C create function: null when the constructor throws.
template <class Service, class... Arguments>
Service* create_service(log_writer log, const Arguments&... arguments) {
    st_service_version version{};
    st_service_get_version(&version);
    log.status("creating service v%d.%d", version.major, version.minor);
    Service* const created = guarded(log, [&] { return new Service(arguments...); });
    log.status("%s", created ? "service created" : "service create failed");
    return created;
}

/// The body of a service's C destroy function. A null handle is skipped. On the service's own thread, in one of its
/// callbacks for example, it is refused: false, and an error line.
bool destroy_service(log_writer log, service* handle);

}  // namespace quib::sf
