#include "quib/smx/state_machine.h"

#include "quib/sf/service.h"

namespace quib::smx {
namespace {

using sf::event::register_callback;
using sf::event::unregister_callback;

constexpr log_writer machine_log = logger("SM");

template <class Entry>
const Entry* find(std::span<const Entry> entries, int id) {
    for (const Entry& entry : entries)
        if (entry.id == id) return &entry;
    return nullptr;
}

void serve(sf::isystem& host, const register_callback& request) {
    sf::completion_guard guard(request.completion);
    *request.result = host.register_callback(request.function, request.user_data);
    guard.succeed();
}

void serve(sf::isystem& host, const unregister_callback& request) {
    sf::completion_guard guard(request.completion);
    host.unregister_callback(request.cookie);
    guard.succeed();
}

template <class Request>
bool serve_if(const detail::event_holder_base& holder, sf::isystem& host, state* current) {
    if (holder.id != Request::id) return false;
    const auto& request = static_cast<const Request&>(holder.held);
    current ? current->on_event(host, request) : serve(host, request);
    return true;
}

// Marks the calling thread as the one inside the machine.
class runner_scope {
public:
    explicit runner_scope(std::atomic<std::thread::id>& runner) : runner_(runner) {
        runner_ = std::this_thread::get_id();
    }
    ~runner_scope() { runner_ = std::thread::id(); }

private:
    std::atomic<std::thread::id>& runner_;
};

}  // namespace

state::state(log_writer log, const char* name, const sf::isystem& host) : log_(log), name_(name), host_(&host) {
    log_.status(">> transition [state::%s], system=[%p]", name_, host_);
}

state::state(log_writer log, const char* name, const event& cause, const sf::isystem& host)
    : log_(log), name_(name), host_(&host) {
    log_.status(">> transition [event::%s] -> [state::%s], system=[%p]", cause.name(), name_, host_);
}

state::~state() { log_.status("exited [state::%s], system=[%p]", name_, host_); }

void state::log_event(const event& handled) const { log_.status("on_event: %s, system=[%p]", handled.name(), host_); }

void state::on_event(sf::isystem& host, const register_callback& request) {
    log_event(request);
    serve(host, request);
}

void state::on_event(sf::isystem& host, const unregister_callback& request) {
    log_event(request);
    serve(host, request);
}

state_machine_th::state_machine_th(sf::service& owner, sf::isystem& host, initial_entry enter_initial)
    : host_(host), queue_(owner.get_queue()), enter_initial_(enter_initial) {
    owner.machine_ = this;
}

state_machine_th::~state_machine_th() {
    queue_.stop();
    worker_.reset();
    const runner_scope inside(runner_);
    current_ = {};
    queue_.next();  // drops what a pump had taken but not handled
}

void state_machine_th::start_worker(int priority) {
    worker_.emplace([this] { run(); }, priority);
}

void state_machine_th::run() {
    const runner_scope inside(runner_);
    for (;;) {
        try {
            if (!drain()) break;
            queue_.wait();
        } catch (const std::exception&) {
            // Already logged. The events behind the failed one are still due.
        }
    }
    current_ = {};
}

bool state_machine_th::process_events() {
    if (is_current_thread()) return !queue_.stopped();
    const std::lock_guard lock(running_);
    const runner_scope inside(runner_);
    return drain();
}

bool state_machine_th::drain() {
    try {
        if (enter_initial_) current_ = std::exchange(enter_initial_, nullptr)(host_);
        while (sf::event_queue::holder holder = queue_.next()) {
            process_event(*holder);
            queue_.recycle(std::move(holder));
        }
        return !queue_.stopped();
    } catch (const std::exception& error) {
        machine_log.error("transition failed, system=[%p]: %s", static_cast<void*>(&host_), error.what());
        // A failed entry action leaves no state to take a stop, so the machine has come to its end.
        if (!current_.object) host_.finished().set();
        throw;
    }
}

void state_machine_th::process_event(const detail::event_holder_base& holder) {
    if (const detail::edge* edge = current_.object ? find(current_.tables->edges, holder.id) : nullptr) {
        current_ = {};
        current_ = edge->fire(host_, holder.held);
    } else if (!dispatch(holder)) {
        machine_log.status("unexpected event: %d", holder.id);
    }
}

bool state_machine_th::dispatch(const detail::event_holder_base& holder) {
    if (!current_.object) return serve_callback_request(holder);

    const detail::event_dispatcher* handler = find(current_.tables->dispatchers, holder.id);
    if (!handler && serve_callback_request(holder)) return true;
    if (!handler) handler = find(current_.tables->dispatchers, any_event::id);
    if (handler) handler->call(host_, *current_.object, holder.held, holder.id);
    return handler != nullptr;
}

bool state_machine_th::serve_callback_request(const detail::event_holder_base& holder) {
    return serve_if<register_callback>(holder, host_, current_.object.get()) ||
           serve_if<unregister_callback>(holder, host_, current_.object.get());
}

}  // namespace quib::smx
