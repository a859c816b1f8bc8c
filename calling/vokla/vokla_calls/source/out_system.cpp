#include "out_system.h"

namespace vokla::out {
namespace {

namespace event = fsm::event;

constexpr const char* pstn_header = "O-PSTN-Info";

bool takes_custom_data(const std::string& peer_agent) {
    std::pair<int, int> version;
    parse_peer_version(peer_agent, version.first, version.second);
    return version >= std::pair(1, 8);
}

/// A plus, digits, the keys * and # and the separators that people write (RFC 3966). Anything else, such as the
/// separators of items (";", ",", blanks), would let the number add items of its own to the header.
bool is_phone_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789*#-.()") == text.npos;
}

}  // namespace

system::system(const std::shared_ptr<service_create_info>& info, quib::sf::event_queue& queue)
    : session_system(info, queue, "out"), info_(*info) {
    std::array<std::string, 4> texts;
    create_signalling(get_session_create_info(texts));
    logger("vokla::out::system::system").status("created");
}

system::~system() {
    const scribo::scope lines(logger("vokla::out::system::~system"));
    destroy_signalling();
}

void system::stop() {
    write_call_stats("CALLER");
    st_session_stop(signalling());  // returns once the signalling has ended
    session_system::stop();
}

void system::apply_allocation_info(const event::sts::allocation_info& answer) {
    if (!answer.server_info.empty()) info_.settings.relay_server = answer.server_info;
    set_allocation_info(answer);
    create_needed_streams();
}

rmp::custom_params system::invitation_data() const {
    rmp::custom_params custom;
    if (!info_.call_text.empty() && takes_custom_data(peer_agent()))
        custom.params.add(info_.call_text, custom_data_type);
    if (info_.is_pstn()) {
        custom.headers.add("yes", pstn_header, "pstn-handling");
        if (is_phone_number(info_.local.number))
            custom.headers.add(info_.local.number, pstn_header, "did");
        else if (!info_.local.number.empty())
            logger("vokla::out::system::invitation_data").error("left out a caller number that is no phone number");
        custom.headers.add("yes", pstn_header, "pstn");
    }
    return custom;
}

void system::start_media_negotiation() {
    constexpr auto lines = logger("vokla::out::system::start_media_negotiation");
    lines.status("Enter: system=[%p]", static_cast<void*>(this));
    if (const media_connection_info_list offer = prepare_local_description(); offer.entries.empty()) {
        lines.status("empty media list");
        hang_up();
    } else {
        const rmp::custom_params custom = invitation_data();
        st_session_make_outgoing(signalling(), plain_offer(offer, custom.get()).get());
    }
    lines.status("Exit: system=[%p]", static_cast<void*>(this));
}

void system::play_ringback(const media_connection_info_list& remote) {
    for (const auto& stream : streams()) {
        try {
            stream->start_local_player(remote, settings().ringback_sound_path());
        } catch (const std::exception&) {
            logger("vokla::out::system::play_ringback").error("Unable to play ringbacktone");
        }
    }
}

void system::stop_ringback() {
    for (const auto& stream : streams()) quib::guarded(log(), [&] { stream->stop_local_player(); });
}

void system::report_billing_and_forwarding(const rmp::custom_params& custom) {
    if (vokla_pstn_billing billing; read_pstn_billing_info(custom, billing))
        notify(event::notify_pstn_billing{.billing = billing});
    if (std::string destination; custom.headers.get(destination, "O-Call-Forward", "dest")) {
        notify(event::notify_call_forward{.destination = destination});
    }
}

}  // namespace vokla::out
