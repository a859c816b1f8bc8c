/*
 * Runs a blocking lookup per service without blocking the service's own worker. The worker drives
 * a state machine from start through resolve to final, while a second thread does the lookup and
 * posts the outcome back as an event, so reports and state changes stay on the worker. A stop does
 * not wait out a blocked lookup: a service released in that condition is parked in the shared
 * state and destroyed by a later create or release.
 */
#include "brisk/dns.h"
#include "quib/sf/service.h"

namespace brisk::dns {
namespace {

namespace sf = quib::sf;
namespace smx = quib::smx;
namespace sys = quib::sys;

constexpr quib::log_writer dns_log{"brisk_dns", "brisk_dns"};

// How long a stop waits for a lookup that is about to return.
constexpr sys::milliseconds stop_grace{50};

// What all resolutions share.
struct process_state {
    // Guards both members below. A lookup runs without it, on its own copy of the function.
    std::mutex mutex;
    std::function<result(const std::string&)> replaced_lookup;
    std::vector<service*> parked;  // released, but their lookups have not returned
};

process_state& shared() {
    static auto& state = *new process_state;  // never destroyed: a lookup may block past the end of main
    return state;
}

std::vector<counted_string> to_counted_strings(const std::vector<std::string>& texts) {
    std::vector<counted_string> counted;
    counted.reserve(texts.size());
    for (const std::string& text : texts) counted.push_back(vokla::to_counted_string(text));
    return counted;
}

}  // namespace

namespace fsm::event {

struct start : smx::named_event<dns_log, 2, "start"> {};
struct resolution_completed : smx::named_event<dns_log, 3, "resolution_completed"> {
    result outcome;
};
struct stop : smx::named_event<dns_log, 4, "stop"> {
    sf::completion completion;
};

}  // namespace fsm::event

class system : public sf::light_system {
public:
    system(sf::event_queue& queue, const brisk_dns_create_info& info)
        : system_base(queue, dns_log), host_name_(vokla::to_string(info.host_name)), priority_(info.thread) {}

    void start_lookup() {
        const std::lock_guard lock(shared().mutex);
        auto lookup = shared().replaced_lookup ? shared().replaced_lookup : look_up;
        // Set before the thread exists, so a release that follows at once already sees the lookup
        // as blocking.
        blocked_ = true;
        lookup_thread_.emplace(
            [this, lookup = std::move(lookup)] {
                fsm::event::resolution_completed completed{.outcome = lookup(host_name_)};
                // Cleared before the post, so the flag is down by the time the worker handles the
                // event.
                blocked_ = false;
                post(std::move(completed));
            },
            priority_);
    }

    void report(const host_info& host) {
        const auto addresses = to_counted_strings(host.addresses), aliases = to_counted_strings(host.aliases);
        // Points into the local vectors, so it is valid only while the callbacks run; receivers
        // must copy what they keep.
        const brisk_dns_host_info plain{vokla::to_counted_bytes(host.name), static_cast<int>(addresses.size()),
                                        addresses.data(), static_cast<int>(aliases.size()), aliases.data()};
        fire_callbacks(brisk_dns_resolved, &plain);
    }

    void report(const error_info& error) {
        const brisk_dns_error_info plain{vokla::to_counted_bytes(error.name), error.code};
        fire_callbacks(brisk_dns_failed, &plain);
    }

    void end_lookup() {
        lookup_thread_.reset();
        done_.set();
    }

    bool has_lookup() const { return lookup_thread_.has_value(); }
    /// Any thread may ask whether destroying the service would have to wait for the lookup.
    bool blocked() const { return blocked_; }
    sys::event& done() { return done_; }

private:
    const std::string host_name_;
    const int priority_;
    std::atomic<bool> blocked_ = false;
    // Stays set, so a wait that begins after the result returns at once.
    sys::event done_{sys::event::manual_reset};
    // Declared last and so destroyed first, while the members that its function uses still exist.
    std::optional<sys::thread_functor> lookup_thread_;
};

namespace fsm {

// Entered by a stop. With no lookup under way the service is finished at once; otherwise the late
// resolution_completed finishes it, and its outcome is dropped unreported. The request is answered
// in both cases, so a stop does not hang on the lookup.
struct final : smx::state {
    using handles = smx::list<event::resolution_completed>;

    final(system& host, const event::stop& request) : state(dns_log, "final", request, host) {
        if (!host.has_lookup()) host.finished().set();
        request.completion.complete(true);
    }

    void on_event(system& host, const event::resolution_completed&) {
        host.end_lookup();
        host.finished().set();
    }
};

struct resolve : smx::state {
    using transitions = smx::list<smx::transition<event::stop, final>>;
    using handles = smx::list<event::resolution_completed>;

    resolve(system& host, const smx::event& cause) : state(dns_log, "resolve", cause, host) { host.start_lookup(); }

    void on_event(system& host, const event::resolution_completed& completed) {
        // Reporting comes before end_lookup, which sets the done event: whoever waits for that
        // event may rely on the callbacks having run.
        std::visit([&](const auto& outcome) { host.report(outcome); }, completed.outcome);
        host.end_lookup();
    }
};

struct start : smx::state {
    using transitions = smx::list<smx::transition<event::start, resolve>, smx::transition<event::stop, final>>;

    explicit start(system& host) : state(dns_log, "start", host) {}
};

}  // namespace fsm

class service : public sf::service {
public:
    explicit service(const brisk_dns_create_info& info)
        : sf::service(info.thread, info.required_version, dns_log),
          host_(get_queue(), info),
          machine_(*this, host_, smx::initial<fsm::start>()) {
        // Comes last, as the worker needs the host and the machine built above.
        start_worker();
    }

    system& host() { return host_; }
    // Also false on the service's own thread, which cannot wait for its own end.
    bool can_be_destroyed() const { return !host_.blocked() && !is_current_thread(); }

private:
    system host_;
    smx::state_machine_th machine_;
};

namespace {

// Runs on each create and on a release that parks, so a parked service may linger until the next
// such call.
void sweep_parked_services() {
    std::vector<std::unique_ptr<service>> ended;  // destroyed after the lock is released
    const std::lock_guard lock(shared().mutex);
    std::erase_if(shared().parked, [&](service* parked) {
        if (!parked->can_be_destroyed()) return false;
        ended.emplace_back(parked);
        return true;
    });
}

}  // namespace

void replace_lookup(std::function<result(const std::string&)> lookup) {
    const std::lock_guard lock(shared().mutex);
    shared().replaced_lookup = std::move(lookup);
}

}  // namespace brisk::dns

using namespace brisk::dns;

// Passing null sweeps and creates nothing.
brisk_dns_handle brisk_dns_create(const brisk_dns_create_info* info) {
    sweep_parked_services();
    return info ? sf::create_service<service>(dns_log, *info) : nullptr;
}

// The handle must not be null here or in the calls below, except in release.
quib::callback_cookie brisk_dns_register_cb(brisk_dns_handle handle, sf::callback_fn function, void* user_data) {
    return handle->register_callback(dns_log, function, user_data);
}

bool brisk_dns_unregister_cb(brisk_dns_handle handle, quib::callback_cookie cookie) {
    handle->unregister_callback(dns_log, cookie);
    return true;
}

void brisk_dns_start(brisk_dns_handle handle) { handle->post(fsm::event::start{}); }

bool brisk_dns_wait(brisk_dns_handle handle, sys::milliseconds timeout) { return handle->host().done().wait(timeout); }

void brisk_dns_stop(brisk_dns_handle handle) {
    // Inside a callback the stop is just queued: this thread could not answer a request before the
    // callback returns.
    if (handle->is_current_thread()) return handle->post(fsm::event::stop{});
    handle->request(fsm::event::stop{});
    // A lookup that returns within these 50 ms lets the release destroy the service instead of
    // parking it.
    handle->wait(&handle->host(), stop_grace);
}

bool brisk_dns_release(brisk_dns_handle handle) {
    if (!handle || handle->can_be_destroyed()) return sf::destroy_service(dns_log, handle);

    dns_log.status("releasing service");
    {
        const std::lock_guard lock(shared().mutex);
        // From here on the shared list owns the service, and a sweep on another thread may free
        // it, so the caller must not use the handle again.
        shared().parked.push_back(handle);
    }
    // The lookup may have returned since the check above; the service then goes now.
    sweep_parked_services();
    dns_log.status("service released");
    return true;
}
