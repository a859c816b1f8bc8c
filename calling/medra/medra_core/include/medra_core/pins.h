// The pins and the channel state that are the same for sound and pictures.
#pragma once

#include "medra_core/callbacks.h"
#include "medra_core/inbox.h"
#include "medra_core/rtp_session.h"

namespace medra {

/// Counts the channel's time towards something that is due at regular intervals; an interval of 0 is never due.
class interval_timer {
public:
    explicit interval_timer(std::chrono::milliseconds interval) : interval_(interval) {}

    bool due_after(std::chrono::milliseconds step) {
        if (interval_.count() <= 0 || (elapsed_ += step) < interval_) return false;
        elapsed_ %= interval_;
        return true;
    }

private:
    std::chrono::milliseconds interval_;
    std::chrono::milliseconds elapsed_{0};
};

class pin_base {
public:
    pin_base() = default;
    pin_base(const pin_base&) = delete;
    pin_base& operator=(const pin_base&) = delete;
    virtual ~pin_base() = default;

    medra_handle id() const { return id_; }
    bool started() const { return started_; }

    bool start() { return started_ = started_ || on_start(); }
    void stop() {
        if (started_) on_stop();
        started_ = false;
    }

protected:
    virtual bool on_start() { return true; }
    virtual void on_stop() {}

    void report_error(const callback_list& listeners, medra_error error) const {
        listeners.notify(medra_code_pin_error, medra_pin_error_event{{0, id_}, error});
    }

private:
    medra_handle id_ = next_handle();
    bool started_ = false;
};

template <class Pin, class Channel, class... Arguments>
medra_handle add_pin(Channel& owner, const Arguments&... arguments) {
    const auto created = std::make_shared<Pin>(arguments...);
    owner.pins().add(created);
    return created->id();
}

/// Runs `action(owner, pin)` when the channel has such a pin and it is a `Pin`; else gives the failure value.
template <class Pin, class Channel, class Action>
auto on_pin(Channel& owner, medra_handle id, Action& action) {
    const auto found = std::dynamic_pointer_cast<Pin>(owner.pins().find(id));
    return found ? action(owner, *found) : std::invoke_result_t<Action, Channel&, Pin&>{};
}

/// A pin that is fed from the network while it is started.
template <class Pin>
class input_pin : public Pin {
protected:
    explicit input_pin(std::size_t capacity, inbox::arrival_function on_arrival = {})
        : inbox_(this->id(), capacity, std::move(on_arrival)) {}

    std::span<const inbox::packet> take_packets() { return inbox_.take(); }

private:
    bool on_start() override {
        inbox_.open();
        return true;
    }
    void on_stop() override { inbox_.close(); }

    inbox inbox_;
};

/// A pin that hands packets to its own callback.
template <class Pin>
class output_pin : public Pin {
public:
    medra_handle set_callback(medra_callback function, void* user) {
        callback_.clear();
        return callback_.add(function, user);
    }

protected:
    explicit output_pin(const medra_output_pin_info& info) : send_rtcp_(info.send_rtcp) {}

    void emit_rtp(bytes packet) { emit(medra_code_rtp_packet, packet); }
    void emit_report(rtp_session& session) {
        if (send_rtcp_) emit(medra_code_rtcp_packet, session.build_report());
    }

private:
    void emit(medra_code code, bytes packet) {
        if (!this->started()) return;  // The callback may have stopped the pin in the middle of a frame.
        callback_.notify(code, medra_packet_event{{0, this->id()}, packet.data(), static_cast<int>(packet.size())});
    }

    bool send_rtcp_;
    callback_list callback_;
};

}  // namespace medra
