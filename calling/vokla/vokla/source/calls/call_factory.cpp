/*
 * Builds outgoing, conference and incoming calls and feeds them their starting material through
 * their event queues. An outgoing or conference call is attached to its service and entered in the
 * call table, which starts it, and then gets its media. An incoming service goes first to a
 * conference with its id; failing that, it becomes a call that is entered, given settings,
 * devices, media and ringing, and announced to the application. Default devices and ringing are
 * kept here, while the environment is read by reference, so a call gets its values of that moment.
 */
#include "calls/call_factory.h"

#include "devar/audio_device.h"
#include "vokla_handles/events.h"
#include "vokla_media/engines/devices.h"

namespace vokla {

namespace event = fsm::event;
namespace api = event::api;

namespace {

media_vector get_default_media_list() {
    return {std::make_shared<audio_media_info>(vokla_direction_send_receive, true)};
}

// Media for which make_media_info gives null are left out, so an offer with nothing usable yields
// an empty list, which setup_incoming_session checks for.
media_vector offered_media(const media_connection_info_list& offer) {
    media_vector media;
    for (const connection_info_ptr& entry : offer.entries) {
        if (auto medium = make_media_info(from_protocol_media_type(entry->media_type),
                                          from_protocol_media_mode(entry->mode), false))
            media.push_back(std::move(medium));
    }
    return media;
}

/// The event that presents a call, with the texts and media blocks that it points to.
class presentation {
public:
    explicit presentation(incoming_session& call)
        : media_(call.offer().media),
          texts_{call.offer().caller_identity(), call.offer().caller_name(), call.offer().callee_identity(),
                 call.offer().callee_name()} {
        call.get_custom_data(custom_data_);
        // The record is assigned here because it is declared before the strings and media and so
        // is constructed before them. Assigning it whole also resets its media, which is why they
        // are filled in afterwards.
        record = {.call = call.handle(),
                  .caller_display = to_counted_string(texts_[0]),
                  .caller_name = to_counted_string(texts_[1]),
                  .called_name = to_counted_string(texts_[2]),
                  .called_display = to_counted_string(texts_[3]),
                  .call_type = call.is_pstn() ? vokla_call_telephone : vokla_call_computer,
                  .custom_data = to_counted_bytes(custom_data_)};
        fill_public_media_info(media_, record.media);
    }

    vokla_incoming_call_info record{};

private:
    media_connection_info_list media_;
    std::string texts_[4];
    std::string custom_data_;
};

}  // namespace

call_factory::call_factory(quib::sf::event_queue& queue, const application& app, const call_environment& environment,
                           call_table& calls)
    : queue_(queue), app_(app), environment_(environment), calls_(calls) {
    // A failed device lookup does not stop the factory from being built; the ringing list then
    // stays empty until set_default_ringing gives one.
    try {
        // No file is named, so that each call rings with the tone that is chosen by then.
        default_ringing_.push_back({.device = {vokla_device_default, find_audio_device({}, false)}, .repeat = true});
    } catch (const std::exception&) {
        logger("vokla::system::system").status("Unable to find default ringing information");
    }
}

void call_factory::describe(out::service_create_info& info, const call_request& request) const {
    // Nobody pumps a call, so it has a thread even when the service has none.
    if (environment_.thread_priority != vokla_thread_none) info.thread_priority = environment_.thread_priority;
    info.protocol = environment_.protocol;
    info.settings = environment_.settings;
    info.local_address = environment_.local_address;
    info.nat_type = environment_.nat_type;
    info.remote = request.remote;
    info.call_text = request.call_text;
}

void call_factory::admit(const std::shared_ptr<session_base>& call, std::shared_ptr<session_service> service) {
    // The table files a call under its handle and starts it at once, so the service has to be
    // attached before.
    call->attach(queue_, std::move(service));
    calls_.add(call);
}

void call_factory::create_outgoing_session(const call_request& request, bool registered) {
    const auto info = std::make_shared<out::service_create_info>();
    describe(*info, request);
    const std::string& caller = request.caller_text.empty() ? environment_.user_id : request.caller_text;
    info->local = local_party::calling(request.remote.kind, caller, request.caller_name);
    info->registered = registered;

    admit(request.session, out::create_service(info));
    post_default_devices(*request.session);
    request.session->post_media(get_default_media_list());
}

void call_factory::create_conf_session(const call_request& request) {
    const auto info = std::make_shared<conf::service_create_info>();
    describe(*info, request);
    info->local = local_party::calling(party_conference, environment_.user_id, {});
    info->registered = true;
    info->conference_id = environment_.settings.conference_code;

    admit(request.session, conf::create_service(info));
    request.session->post_media(get_default_media_list());
}

void call_factory::take_incoming(const std::shared_ptr<session_service>& service) {
    service->create_info().local_address = environment_.local_address;
    service->create_info().nat_type = environment_.nat_type;
    if (add_incoming(service)) return;

    const auto call = std::make_shared<incoming_session>();
    call->attach(queue_, service);
    // Made first: once the call runs, the offer's media are its own.
    const presentation presented(*call);
    // This enters the call in the table before the event is raised, so an application that acts on
    // the handle from its handler finds it.
    setup_incoming_session(call);
    app_.raise(call->handle(), vokla_ev_incoming_call, presented.record);
    check_audio_devices(call->handle());
}

bool call_factory::add_incoming(const std::shared_ptr<session_service>& service) const {
    const auto& offer = static_cast<const in::service_create_info&>(service->create_info());
    const session_base* const conference = calls_.find_conference(offer.conference_id);
    if (!conference) return false;
    // The conference makes its own leg from this service, so the call is neither entered in this
    // table nor announced by the factory.
    conference->get_queue().post(event::conf::add_incoming{
        .service = service, .settings = environment_.settings, .media = get_default_media_list()});
    return true;
}

void call_factory::setup_incoming_session(const std::shared_ptr<incoming_session>& call) {
    // Read before the call is added, because adding it starts it.
    const media_vector media = offered_media(call->offer().media);
    calls_.add(call);

    call->post_settings(environment_.settings);
    post_default_devices(*call);
    if (media.empty()) {
        logger("vokla::system::setup_incoming_session")
            .error("** setup_incoming_session: empty media info list from get_default_media_connection_list()");
    } else {
        call->post_media(media);
    }
    // Worked out after the call was added, since the ringing depends on the table's size: 1 means
    // that this call is alone, 2 or more that the user has another.
    call->get_queue().post(api::set_ringing_info(get_ringing_list()));
}

std::string call_factory::get_ring_sound_path() const {
    return is_only_call() ? environment_.settings.ring_sound_path() : environment_.settings.flash_sound_path();
}

// While the user has another call, a new one only sounds the short call-waiting tone, and no melody.
std::vector<ringing_info> call_factory::get_ringing_list() const {
    const bool only_call = is_only_call();
    std::vector<ringing_info> list;
    for (ringing_info entry : default_ringing_) {
        const bool beeper = entry.device.kind == vokla_device_beeper;
        if (!only_call && beeper) continue;
        // A chosen file is kept only when the call is alone. With a beeper entry without a path
        // and a speaker entry "a.wav", a lone call gets the ring melody and "a.wav"; a second call
        // gets just the speaker entry, with the flash sound in place of "a.wav".
        if (!only_call || entry.path.empty())
            entry.path = beeper ? environment_.settings.ring_melody_path() : get_ring_sound_path();
        list.push_back(std::move(entry));
    }
    return list;
}

void call_factory::check_audio_devices(call_handle call) const {
    // One notice is raised even if both directions lack a device.
    if (devar_audio_device_count_devices(devar_audio_playback) == 0 ||
        devar_audio_device_count_devices(devar_audio_capture) == 0)
        app_.raise_info(call, vokla_info_no_audio_device);
}

void call_factory::set_default_devices(const api::set_default_devices& request) {
    // The lists are kept for calls made later and broadcast to those in the table; another kind of
    // media is broadcast without being kept.
    if (request.kind == vokla_media_audio) audio_devices_ = {request.capture, request.render};
    if (request.kind == vokla_media_video) video_devices_ = {request.capture, request.render};
    calls_.broadcast(request);
}

void call_factory::post_default_devices(session_base& call) const {
    call.get_queue().post(api::set_default_devices(vokla_media_audio, audio_devices_.capture, audio_devices_.render));
    call.get_queue().post(api::set_default_devices(vokla_media_video, video_devices_.capture, video_devices_.render));
}

}  // namespace vokla
