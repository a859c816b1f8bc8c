#pragma once

#include <memory>
#include <optional>
#include <string>

#include "calls/call_factory.h"
#include "host/local_video.h"
#include "host/log_context.h"
#include "host/statistics.h"
#include "login/detectors.h"
#include "login/sip_services.h"
#include "p2p/config.h"
#include "quib/sys/clock.h"
#include "vokla_handles/events.h"
#include "vokla_media/engines/video_binding.h"

namespace vokla {

/// The host of the system machine: all that a service has, and the steps that its states take. It is built and
/// destroyed on the application's thread and in between belongs to the machine's.
class system final : public quib::sf::isystem {
public:
    system(const vokla_create_info& info, quib::sf::event_queue& queue);
    ~system() override;

    /// The application's callbacks have another form, and come by `api::register_callback`.
    quib::callback_cookie register_callback(quib::sf::callback_fn, void*) override { return 0; }
    void unregister_callback(quib::callback_cookie) override {}

    quib::sf::event_queue& queue() const { return queue_; }
    application& app() { return app_; }
    call_table& calls() { return calls_; }
    call_factory& factory() { return factory_; }
    local_video& preview() { return preview_; }
    vokla::settings& settings() { return environment_.settings; }
    callstat_handle statistics() const { return statistics_.get(); }
    bool has_video() const { return video_.has_engine() && video_.has_devices(); }
    /// Since the start or the last registration that lasted.
    std::int32_t login_attempts() const { return login_attempts_; }

    void on_start();
    void login();
    void authenticate(const fsm::event::api::challenge_reply& credentials);
    void on_logged_in(const fsm::event::streg::login_ok& result);
    void on_relogin();
    void shutdown_services();

    void set_nat_type(P2PCENatType type, const std::string& mapped_address);
    void end_nat_detection() { nat_detector_.reset(); }
    void detect_bw();
    void report_bandwidth(const fsm::event::api::detect_bw_result& result);

private:
    orsolo_extension_helper user_agent() const;
    void stop_network_services();

    // Each member may use those above it.
    log_context log_context_;
    quib::sf::event_queue& queue_;
    call_environment environment_;
    const std::string login_alias_;
    statistics_store statistics_{callstat_create(), &callstat_destroy};
    video_binding video_;
    std::shared_ptr<P2PCEConfig> p2p_config_ = P2PCEConfig::instance();
    application app_;
    std::optional<sip_services> sip_;
    std::optional<nat_detector> nat_detector_;
    std::optional<bw_detector> bw_detector_;
    call_table calls_{queue_, app_, statistics_.get()};
    call_factory factory_{queue_, app_, environment_, calls_};
    local_video preview_{queue_, app_};
    std::int32_t login_attempts_ = 0;
    std::optional<quib::sys::clock::time_point> logged_in_at_;
};

}  // namespace vokla
