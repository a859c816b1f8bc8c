/*
 * Wraps the plain service calls in objects: a resolver ties a handler to the life of one service,
 * and a synch_resolver waits on a resolver. What the callbacks deliver is copied here into types
 * that own their strings.
 */
#include "brisk/dns.h"
#include "quib/sys/thread.h"

namespace brisk::dns {
namespace {

// A null array gives an empty list, whatever the count.
std::vector<std::string> to_strings(const counted_string* texts, std::int32_t count) {
    std::vector<std::string> copied;
    for (std::int32_t index = 0; texts && index < count; ++index) copied.push_back(vokla::to_string(texts[index]));
    return copied;
}

}  // namespace

host_info host_info::from(const brisk_dns_host_info& plain) {
    return {vokla::to_string(plain.name), to_strings(plain.addresses, plain.address_count),
            to_strings(plain.aliases, plain.alias_count)};
}

result to_result(int code, const void* data) {
    if (code == brisk_dns_resolved) return host_info::from(*static_cast<const brisk_dns_host_info*>(data));
    return error_info::from(*static_cast<const brisk_dns_error_info*>(data));
}

resolver::resolver(const brisk_dns_create_info& info, handler on_result)
    : on_result_(std::move(on_result)), service_(brisk_dns_create(&info)) {
    if (!service_) throw std::runtime_error("unable to create the service");

    // The handler runs as a copy, so that it may destroy its resolver.
    const auto forward = [](int code, void* data, void* self) {
        handler(static_cast<resolver*>(self)->on_result_)(code, data);
    };
    // Registered before the start, so the result cannot come before the callback is in place.
    cookie_ = brisk_dns_register_cb(service_, forward, this);
    if (!cookie_) {
        // The destructor does not run when this constructor throws, so the service is released by
        // hand.
        brisk_dns_release(service_);
        throw std::runtime_error("unable to register callback");
    }
    brisk_dns_start(service_);
}

resolver::resolver(const std::string& host_name, handler on_result)
    : resolver({.thread = quib::sys::normal, .required_version = 1, .host_name = vokla::to_counted_bytes(host_name)},
               std::move(on_result)) {}

resolver::~resolver() {
    // Unregistering first keeps a result that arrives during the stop from reaching an object that
    // is going away.
    brisk_dns_unregister_cb(service_, cookie_);
    brisk_dns_stop(service_);
    brisk_dns_release(service_);
}

synch_resolver::synch_resolver(const std::string& host_name, quib::sys::milliseconds timeout) {
    // The temporary resolver is destroyed within this statement, so after a time-out no late
    // callback can write result_.
    resolver(host_name, [this](int code, void* data) { result_ = to_result(code, data); }).wait(timeout);
}

}  // namespace brisk::dns
