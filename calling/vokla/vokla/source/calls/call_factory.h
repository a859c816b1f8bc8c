#pragma once

#include <string>
#include <vector>

#include "calls/call_table.h"

namespace vokla {

/// What the service knows of itself and gives to every new call.
struct call_environment {
    std::string user_id;
    vokla::settings settings;
    std::int32_t thread_priority = 0;
    st_protocol::service* protocol = nullptr;
    std::string local_address;  ///< that of the last login
    std::int32_t nat_type = 0;  ///< a P2PCENatType
};

/// Makes calls and gives each its starting material: the settings, devices, media and ringing that the application has
/// chosen. It belongs to the thread that runs the system machine.
class call_factory {
public:
    call_factory(quib::sf::event_queue& queue, const application& app, const call_environment& environment,
                 call_table& calls);

    /// Unless `registered`, the call waits for the login.
    void create_outgoing_session(const call_request& request, bool registered);
    void create_conf_session(const call_request& request);
    /// Hands the call to the conference that it names, or else presents it to the application.
    void take_incoming(const std::shared_ptr<session_service>& service);

    /// Tells the application when the call will have no microphone or no speaker.
    void check_audio_devices(call_handle call) const;

    void set_default_devices(const fsm::event::api::set_default_devices& request);
    void set_default_ringing(std::vector<ringing_info> entries) { default_ringing_ = std::move(entries); }
    const device_vector& default_cameras() const { return video_devices_.capture; }

private:
    struct device_lists {
        device_vector capture;
        device_vector render;
    };

    void describe(out::service_create_info& info, const call_request& request) const;
    void admit(const std::shared_ptr<session_base>& call, std::shared_ptr<session_service> service);
    void post_default_devices(session_base& call) const;

    bool add_incoming(const std::shared_ptr<session_service>& service) const;
    void setup_incoming_session(const std::shared_ptr<incoming_session>& call);
    /// Whether the user has no call but the one that rings.
    bool is_only_call() const { return calls_.size() < 2; }
    /// The tone of a new incoming call: the call-waiting tone when the user has another call.
    std::string get_ring_sound_path() const;
    std::vector<ringing_info> get_ringing_list() const;

    quib::sf::event_queue& queue_;
    const application& app_;
    const call_environment& environment_;
    call_table& calls_;

    device_lists audio_devices_;
    device_lists video_devices_;
    std::vector<ringing_info> default_ringing_;
};

}  // namespace vokla
