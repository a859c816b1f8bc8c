#pragma once

#include <functional>
#include <optional>
#include <stdexcept>

#include "medra/events.h"

namespace vokla::engines {

/// Runs on an engine thread, and so may only post, signal or send.
using event_function = std::function<void(int code, medra_event* record)>;

/// The functions that the audio and the video engine both have.
struct engine_functions {
    medra_handle (*register_callback)(medra_handle, medra_callback, void*);
    bool (*unregister_callback)(medra_handle, medra_handle);
    medra_handle (*pin_register_cb)(medra_handle, medra_handle, medra_callback, void*);
    bool (*pin_start)(medra_handle, medra_handle);
    bool (*pin_stop)(medra_handle, medra_handle);
    bool (*release_pin)(medra_handle, medra_handle);
};

template <class Params, medra_handle (*Create)(const Params*), void (*Release)(medra_handle)>
class engine_channel {
public:
    /// Creates a channel and owns it.
    explicit engine_channel(const Params& params) : handle_(Create(&params)), owned_(true) {
        if (handle_ == 0) throw std::runtime_error("unable to create the channel");
    }
    /// Stands for a channel that somebody else owns.
    explicit engine_channel(medra_handle existing) : handle_(existing), owned_(false) {}
    engine_channel(const engine_channel&) = delete;
    engine_channel& operator=(const engine_channel&) = delete;
    ~engine_channel() {
        if (owned_) Release(handle_);
    }

    medra_handle handle() const { return handle_; }
    bool owned() const { return owned_; }

private:
    medra_handle handle_;
    bool owned_;
};

/// Listens to a channel's events for as long as it lives.
class channel_listener {
public:
    channel_listener(const engine_functions& engine, medra_handle channel, event_function on_event);
    channel_listener(const channel_listener&) = delete;
    channel_listener& operator=(const channel_listener&) = delete;
    /// Waits for a callback that is running.
    ~channel_listener();

    bool registered() const { return registration_ != 0; }

private:
    const engine_functions& engine_;
    medra_handle channel_;
    event_function on_event_;
    medra_handle registration_;
};

/// Calls one of an engine's create functions with a record that is written in place.
template <class Info>
medra_handle create_pin(medra_handle (*create)(medra_handle, const Info*), medra_handle channel, const Info& info) {
    return create(channel, &info);
}

/// Owns one pin of an engine channel. It keeps only the channel's handle, so it may outlive the channel.
class engine_pin {
public:
    /// The texts of the std::runtime_error that each step throws.
    struct failure_texts {
        const char* create;
        const char* register_callback;
        const char* start;
    };

    /// Takes what the engine's create function has returned. `on_event` gets every event of the channel.
    engine_pin(const engine_functions& engine, medra_handle channel, medra_handle created, const failure_texts& texts,
               std::function<void(medra_handle self, int code, medra_event* record)> on_event);
    engine_pin(const engine_pin&) = delete;
    engine_pin& operator=(const engine_pin&) = delete;
    /// No callback runs after it.
    ~engine_pin();

    medra_handle channel_handle() const { return channel_; }
    medra_handle handle() const { return handle_; }
    bool started() const { return started_; }

    void start();
    void stop();

protected:
    /// For an output pin, before it starts: where its packets go.
    void set_data_function(event_function on_data);

private:
    const engine_functions& engine_;
    medra_handle channel_;
    medra_handle handle_;
    const char* start_failure_;
    bool started_ = false;
    event_function on_data_;
    std::optional<channel_listener> listener_;
};

}  // namespace vokla::engines
