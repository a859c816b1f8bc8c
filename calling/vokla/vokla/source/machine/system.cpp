/*
 * Carries out the steps of one service's life: start, login, network measurements and shutdown.
 * The constructor turns the application's create info into the environment, and `on_start` then
 * creates the SIP services, which the login steps use without a check, so it has to come first. A
 * successful login fills in the local address and the bandwidth port and starts the NAT detection;
 * `on_relogin` drops the detectors and logs out again. The detectors and the SIP services are
 * optionals, so each can end before the object does.
 */
#include "machine/system.h"

#include <algorithm>

#include "quib/sys/system_info.h"

namespace vokla {

namespace event = fsm::event;

namespace {

// Only a registration that has lasted so long ends the back-off: one that the server drops sooner counts as a
// failed login, or a server that drops each registration at once would be asked again every 10 ms.
constexpr std::chrono::seconds lasting_registration{30};

// Turns `sounds\ring` into `sounds/ring`; a path without backslashes comes back unchanged.
std::string directory(const counted_string& given) {
    std::string path = to_string(given);
    std::ranges::replace(path, '\\', '/');
    return path;
}

call_environment make_environment(const vokla_create_info& info) {
    constexpr auto log = logger("vokla::system::system");
    scribo_perf(log.component, log.function, 0);

    settings values(info.connection_type, call_service_key);
    values.data_path = directory(info.path1);
    values.sounds_directory = directory(info.sounds_path);
    values.data_path_2 = directory(info.path3);
    values.client_text = to_string(info.text1);
    values.client_text_2 = to_string(info.text2);
    values.proxy = proxy_info(info.proxy);
    // The line names the proxy's user but not its password, which must not reach the log.
    log.status("proxy type=[%d], address=[%s], port=[%d], user=[%s]", values.proxy.type, values.proxy.address.c_str(),
               values.proxy.port, values.proxy.user.c_str());

    // Until the NAT is known, calls assume the worst.
    return {.user_id = to_string(info.user_id),
            .settings = std::move(values),
            .thread_priority = info.thread_priority,
            .nat_type = PNT_Blocked};
}

}  // namespace

system::system(const vokla_create_info& info, quib::sf::event_queue& queue)
    : log_context_(to_string(info.user_id), quib::settings_root::current_user, to_string(info.settings_path)),
      queue_(queue),
      environment_(make_environment(info)),
      login_alias_(to_string(info.login_alias)) {}

// The services are stopped by hand because members are destroyed only after this body, which would
// be after `P2PCEConfig::release`. This object's own reference to the configuration goes before
// that call too. After `shutdown_services` the optionals are already empty and their resets do
// nothing.
system::~system() {
    logger("vokla::system::~system").status("enter");
    calls_.close_sessions();
    stop_network_services();
    p2p_config_.reset();
    P2PCEConfig::release();
}

void system::on_start() {
    scribo_set_thread_context(environment_.user_id.c_str());
    write_stats(statistics(), environment_.user_id, settings());
    // `protocol` is set only while `sip_` exists: `stop_network_services` clears both together.
    environment_.protocol = sip_.emplace(settings(), statistics(), queue_).protocol();
}

orsolo_extension_helper system::user_agent() const {
    const vokla::settings& values = environment_.settings;
    const std::pair<const char*, std::string> items[] = {
        {"intl", quib::get_locale()},
        {"os-version", quib::get_os_version()},
        {"internet-connection", values.connection_type_name()},
        {"cpu-speed", std::to_string(get_cpu_speed_mhz())},
        {"pstn-call-enable", values.pstn_call_enable ? "true" : "false"},
        {"appid", values.client_text},
    };
    orsolo_extension_helper headers;
    for (const auto& [name, value] : items) {
        // A line break in a value would end the header early and begin another, so such an item is
        // dropped while the others still go out.
        if (rmp::is_header_safe(value)) {
            headers.add(value, "O-User-Agent", name);
        } else {
            logger("vokla::system::add_user_agent").error("%s holds a line break and is left out", name);
        }
    }
    return headers;
}

void system::login() {
    // Counted before the request goes out, so the first login already reads 1.
    ++login_attempts_;
    const std::string& user = environment_.user_id;
    sip_->login(user, login_alias_.empty() ? user : login_alias_, user_agent());
}

void system::authenticate(const event::api::challenge_reply& credentials) {
    orsolo_extension_helper headers = user_agent();
    const std::string cookie = "O=" + credentials.o_cookie + "; T=" + credentials.t_cookie +
                               "; AT=" + std::to_string(credentials.at_value) + "; CRUMB=" + credentials.crumb;
    // Without the cookie the server refuses the login, which is how the application learns of it.
    if (rmp::is_header_safe(cookie)) {
        headers.add(cookie, "O-Cookie");
    } else {
        logger("vokla::system::authenticate").error("the credentials hold a line break and are left out");
    }
    sip_->authenticate(headers);
}

void system::on_logged_in(const event::streg::login_ok& result) {
    logged_in_at_ = quib::sys::clock::now();
    // The NAT detector below is built with this address, so it has to be stored first.
    environment_.local_address = result.local_address;
    // The port that has let the login through will let the bandwidth test through.
    settings().bw_port = result.server_port;
    quib::guarded(logger("vokla::system::on_logged_in"), [&] {
        sip_->subscribe_to_account();
        nat_detector_.emplace(settings().stun_server, environment_.local_address, queue_);
    });
    app_.raise<std::int32_t>(nullptr, vokla_ev_relogin_status, 0);
}

void system::on_relogin() {
    // With the count at 3, a registration that ends after 29 s leaves it there and the next
    // `login` makes it 4; one that ends after 30 s clears it and the next `login` makes it 1. If
    // no login has succeeded since the last call, the time is empty and the count stays.
    if (logged_in_at_ && quib::sys::clock::now() - *logged_in_at_ >= lasting_registration) login_attempts_ = 0;
    logged_in_at_.reset();
    nat_detector_.reset();
    bw_detector_.reset();
    sip_->logout();
}

// The final report is taken between the two steps: after the sessions are closed, and before the
// network services go.
void system::shutdown_services() {
    calls_.close_sessions();
    app_.raise(nullptr, vokla_ev_final_stats, short_report(statistics()));
    stop_network_services();
}

void system::stop_network_services() {
    nat_detector_.reset();
    bw_detector_.reset();
    sip_.reset();
    environment_.protocol = nullptr;
}

void system::set_nat_type(P2PCENatType type, const std::string& mapped_address) {
    environment_.nat_type = type;
    nat_detector_.reset();
    logger("vokla::system::set_nat_type").status("type=[%d], addr=[%s]", type, mapped_address.c_str());
    callstat_addstats_int(statistics(), stat_key::nat_type, type);
    callstat_addstats(statistics(), stat_key::nat_address, mapped_address.c_str());
}

// A test that is still running is replaced, since `emplace` destroys the old detector first. The
// port is the one that `on_logged_in` stored.
void system::detect_bw() {
    quib::guarded(logger("vokla::system::detect_bw"),
                  [&] { bw_detector_.emplace(settings().bw_server, settings().bw_port, queue_); });
}

// A failed test leaves the earlier figures in the settings, the store and the statistics
// untouched. The application hears of either outcome, and last, so that it finds the new figures
// already stored.
void system::report_bandwidth(const event::api::detect_bw_result& result) {
    bw_detector_.reset();
    if (result.success) {
        settings().upload_bw = result.upload;
        settings().download_bw = result.download;
        quib::settings stored(call_service_key);
        stored.set_dword("UploadBW", result.upload);
        stored.set_dword("DownloadBW", result.download);
        logger("vokla::system::report_bandwidth").status("UploadBW=%d, DownloadBW=%d", result.upload, result.download);
        callstat_replacestats_int(statistics(), stat_key::upload_bandwidth, result.upload);
        callstat_replacestats_int(statistics(), stat_key::download_bandwidth, result.download);
    }
    app_.raise(nullptr, vokla_ev_bandwidth_result,
               vokla_bandwidth_result{result.success, result.upload, result.download});
}

}  // namespace vokla
