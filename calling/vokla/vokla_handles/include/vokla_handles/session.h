// The objects behind the application's call handles.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "vokla_handles/session_service.h"
#include "vokla_types/events/notifications.h"

namespace vokla {

enum class session_kind : std::int32_t { incoming = 0, outgoing = 1, conference = 2 };

/// An owner's hold on one call: it starts and closes the call's service, and copies the call's notifications, marked
/// with this handle, into the owner's queue. It belongs to the owner's thread.
class session_base {
public:
    session_base(const session_base&) = delete;
    session_base& operator=(const session_base&) = delete;
    /// Closes.
    virtual ~session_base();

    call_handle handle() { return reinterpret_cast<call_handle>(this); }
    session_kind kind() const { return kind_; }

    /// `owner` must live until the handle is closed. Everything below needs an attached handle.
    void attach(quib::sf::event_queue& owner, std::shared_ptr<session_service> service);
    virtual void start();
    /// Waits until the call's machine has ended; nothing is forwarded afterwards. A second time it does nothing.
    void close();
    bool closed() const { return closed_; }

    quib::sf::event_queue& get_queue() const { return service_->get_queue(); }
    quib::sf::isystem* get_system() const { return &service_->host(); }
    /// Asks the call for these media.
    void post_media(const media_vector& media) const;
    const session_create_info& create_info() const { return service_->create_info(); }
    bool is_pstn() const { return create_info().is_pstn(); }

    /// The vokla_end_code for the call's report of its disconnection.
    std::int32_t end_code(const fsm::event::notify_session_state& report) const;

    // The owner's own bookkeeping.
    std::int32_t state = vokla_state_new;
    std::int64_t state_time = std::time(nullptr);
    bool connect_pending = false;  ///< its acknowledgement waits for other calls to give way
    bool sound_board_reported = false;
    bool sound_track_reported = false;
    bool remote_held = false;  ///< the peer holds it: its sound files are usable again only once the peer resumes

protected:
    explicit session_base(session_kind kind) : kind_(kind) {}

    static void notification_callback(int code, void* data, void* self);

    std::shared_ptr<session_service> service_;
    quib::callback_cookie cookie_ = 0;

private:
    void forward_notification(int code, const void* data);

    const session_kind kind_;
    quib::sf::event_queue* owner_ = nullptr;
    bool closed_ = false;
};

class outgoing_session final : public session_base {
public:
    outgoing_session() : session_base(session_kind::outgoing) {}
};

class conference_session final : public session_base {
public:
    conference_session() : session_base(session_kind::conference) {}

    const std::string& conference_id() const {
        return static_cast<const conf::service_create_info&>(create_info()).conference_id;
    }
};

class incoming_session final : public session_base {
public:
    incoming_session() : session_base(session_kind::incoming) {}

    /// Also starts the service's thread.
    void start() override;
    /// Gives the call its settings, with the relay server that the offer names.
    void post_settings(settings values) const;

    const in::service_create_info& offer() const { return static_cast<const in::service_create_info&>(create_info()); }
    /// Empty when the offer names none.
    const std::string& get_relay_server() const { return offer().server_info; }
    bool get_custom_data(std::string& text) const { return offer().custom.params.get(text, custom_data_type); }
};

/// The end code that follows from how the call was released.
vokla_end_code session_release_code(const fsm::event::notify_session_state& report, bool is_pstn);

}  // namespace vokla
