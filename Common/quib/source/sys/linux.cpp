// Threads, the loader and system facts: the operating-system calls of this library.

#include <dlfcn.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <uuid.h>

#include <system_error>
#include <utility>

#include "quib/exception.h"
#include "quib/sys/dll.h"
#include "quib/sys/system_info.h"
#include "quib/sys/thread.h"
#include "quib/text.h"

namespace quib {
namespace sys {
namespace {

int niceness_of(int priority) {
    switch (priority) {
        case below_normal: return 5;
        case above_normal: return -5;
        case time_critical: return -15;
        default: return 0;
    }
}

// Linux keeps a niceness for each thread. Raising it takes a privilege that most users lack.
void wish_priority(int priority) {
    if (const int step = niceness_of(priority))
        setpriority(PRIO_PROCESS, gettid(), getpriority(PRIO_PROCESS, getpid()) + step);
}

}  // namespace

thread_functor::thread_functor(std::function<void()> body, int priority) {
    try {
        thread_ = std::thread([body = std::move(body), priority, creator = scribo_thread_id()] {
            wish_priority(priority);
            scribo_map_thread(scribo_thread_id(), creator);
            guarded(logger("quib::sys::thread_functor"), body);
            scribo_map_thread(scribo_thread_id(), 0);
        });
    } catch (const std::system_error&) {
        error_site().raise("unable to create system thread");
    }
}

thread_functor::~thread_functor() { is_current() ? thread_.detach() : thread_.join(); }

std::string create_uuid() {
    uuid_t uuid;
    char text[UUID_STR_LEN];
    uuid_generate_random(uuid);
    uuid_unparse_lower(uuid, text);
    return text;
}

void random_bytes(void* buffer, std::size_t size) {
    for (auto* next = static_cast<char*>(buffer); size > 0;) {
        const ssize_t count = TEMP_FAILURE_RETRY(getrandom(next, size, 0));
        if (count < 0) error_site().raise("unable to read the system's random source (%d)", errno);
        next += count;
        size -= count;
    }
}

}  // namespace sys

std::string get_os_version() {
    utsname system{};
    int major = 0, minor = 0;
    if (uname(&system) == 0) std::sscanf(system.release, "%d.%d", &major, &minor);
    return format("l-%d-%d", major, minor);
}

dll_module::dll_module(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) error_site().raise("unable to load library: %s", path.c_str());
}

void dll_module::unload() {
    if (handle_) dlclose(std::exchange(handle_, nullptr));
}

void* dll_module::find(const char* name) const {
    void* const address = handle_ ? dlsym(handle_, name) : nullptr;
    if (!address) error_site().raise("unable to find function: %s", name);
    return address;
}

}  // namespace quib
