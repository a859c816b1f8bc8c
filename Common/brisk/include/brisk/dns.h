// Host-name resolution that never blocks its caller. Most users want `resolver` or `synch_resolver`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quib/sf/system.h"
#include "rmp/counted_string.h"

struct brisk_dns_create_info {
    std::int32_t thread;  ///< a quib::sys::thread_priority
    std::int32_t required_version;
    std::int32_t reserved;
    counted_string host_name;
};

enum tag_brisk_dns_event_code {
    brisk_dns_resolved = 0,  ///< data: brisk_dns_host_info
    brisk_dns_failed = 1     ///< data: brisk_dns_error_info
};

struct brisk_dns_host_info {
    counted_string name;
    std::int32_t address_count;
    const counted_string* addresses;
    std::int32_t alias_count;
    const counted_string* aliases;
};

struct brisk_dns_error_info {
    counted_string name;
    std::int32_t code;
};

namespace brisk::dns {
class service;
}
using brisk_dns_handle = brisk::dns::service*;

// One resolution: create, register, start, (one callback on the service's thread), unregister, stop, release.

/// Null on failure.
brisk_dns_handle brisk_dns_create(const brisk_dns_create_info* info);
quib::callback_cookie brisk_dns_register_cb(brisk_dns_handle handle, quib::sf::callback_fn function, void* user_data);
bool brisk_dns_unregister_cb(brisk_dns_handle handle, quib::callback_cookie cookie);
void brisk_dns_start(brisk_dns_handle handle);
/// True when the callbacks have run. It does not pump, so the service needs a thread.
bool brisk_dns_wait(brisk_dns_handle handle, quib::sys::milliseconds timeout);
/// Neither of these waits for a blocked lookup: such a service is freed later.
void brisk_dns_stop(brisk_dns_handle handle);
bool brisk_dns_release(brisk_dns_handle handle);

namespace brisk::dns {

struct host_info {
    static host_info from(const brisk_dns_host_info& plain);

    std::string name;                    ///< as it was asked for
    std::vector<std::string> addresses;  ///< dotted IPv4
    std::vector<std::string> aliases;
};

struct error_info {
    enum : std::int32_t { other_failure = 0, unknown_name = 1 };

    static error_info from(const brisk_dns_error_info& plain) { return {vokla::to_string(plain.name), plain.code}; }

    std::string name;
    std::int32_t code = other_failure;
};

using result = std::variant<host_info, error_info>;

/// Copies what a callback was given.
result to_result(int code, const void* data);

/// The blocking lookup. Names under ".invalid", and those that hold a zero byte, are unknown without anyone being
/// asked.
result look_up(const std::string& name);

/// For tests: resolutions started from now on use `lookup`; an empty one restores `look_up`.
void replace_lookup(std::function<result(const std::string& name)> lookup);

/// Starts a resolution. The handler is called once, on the service's thread, and never after the destructor.
class resolver {
public:
    using handler = std::function<void(int code, void* data)>;

    /// Throws std::runtime_error when the service cannot be set up.
    resolver(const brisk_dns_create_info& info, handler on_result);
    /// With a thread of normal priority.
    resolver(const std::string& host_name, handler on_result);
    resolver(const resolver&) = delete;
    resolver& operator=(const resolver&) = delete;
    ~resolver();

    bool wait(quib::sys::milliseconds timeout) { return brisk_dns_wait(service_, timeout); }

private:
    handler on_result_;
    brisk_dns_handle service_;
    quib::callback_cookie cookie_ = 0;
};

/// Resolves in its constructor, for no longer than `timeout`.
class synch_resolver {
public:
    synch_resolver(const std::string& host_name, quib::sys::milliseconds timeout);

    /// Both are null when the time ran out.
    const host_info* host() const { return result_ ? std::get_if<host_info>(&*result_) : nullptr; }
    const error_info* error() const { return result_ ? std::get_if<error_info>(&*result_) : nullptr; }

private:
    std::optional<result> result_;
};

}  // namespace brisk::dns
