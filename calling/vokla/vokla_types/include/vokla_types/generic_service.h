#pragma once

#include <functional>
#include <string>
#include <typeinfo>

#include "quib/sf/system.h"
#include "vokla_types/util.h"

namespace vokla {

/// Owns the handle of a flat C service and the registration of its callback. `Tag` is the service's create-info record.
template <class Tag, class Handle = void*>
class generic_service {
public:
    /// Runs on the service's thread. It is never called after the wrapper has been destroyed.
    using callback = std::function<void(int code, void* data)>;

    struct functions {
        std::function<void(Handle)> release;
        /// Both are empty for a service without callbacks.
        std::function<quib::callback_cookie(Handle, quib::sf::callback_fn, void*)> register_callback;
        std::function<void(Handle, quib::callback_cookie)> unregister_callback;
    };

    /// Takes what the service's create function has returned. Raises when that is null or the registration fails.
    generic_service(Handle created, functions bound, callback on_callback = {})
        : functions_(std::move(bound)), on_callback_(std::move(on_callback)), handle_(created) {
        if (!handle_) quib::error_site(logger("*")).raise("unable to create the service");
        if (!functions_.register_callback) return;
        cookie_ = functions_.register_callback(handle_, forward, this);
        if (cookie_ == 0) {
            functions_.release(handle_);
            quib::error_site(logger("*")).raise("unable to register the service callback");
        }
    }
    generic_service(const generic_service&) = delete;
    generic_service& operator=(const generic_service&) = delete;

    ~generic_service() {
        // The mangled name of a global record is the length of its name, then the name.
        const std::string tag = typeid(Tag).name();
        const std::string name =
            "vokla::generic_service<struct " + tag.substr(tag.find_first_not_of("0123456789")) + ">::~generic_service";
        const scribo::scope log(logger(name.c_str()));
        if (cookie_ != 0) functions_.unregister_callback(handle_, cookie_);
        functions_.release(handle_);
    }

    Handle handle() const { return handle_; }

private:
    static void forward(int code, void* data, void* self) {
        if (const callback& target = static_cast<generic_service*>(self)->on_callback_) target(code, data);
    }

    functions functions_;
    callback on_callback_;
    Handle handle_;
    quib::callback_cookie cookie_ = 0;
};

}  // namespace vokla
