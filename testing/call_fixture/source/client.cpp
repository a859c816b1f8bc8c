/*
 * Drives the vokla library and keeps what it reports, so that a test can wait for events or look
 * back at them. The library's callback, on_event, turns a payload into an event and files it under
 * one mutex in two lists: all_ is the record, and untaken_ holds what take has not handed out yet.
 * The constructor, offered and ringing block in take, which throws when nothing suitable comes in
 * time. Calls are made by create_call and read their own events back through the client that owns
 * them.
 */
#include "call_fixture/client.h"

#include <algorithm>

namespace call_fixture {

namespace {

// Nothing checks the type here: the event code alone decides what the payload is, so each case in
// describe must name the very record its code carries.
template <class Record>
const Record& as(const void* payload) {
    return *static_cast<const Record*>(payload);
}

void describe(event& seen, const vokla_session_state& now) {
    seen.value = now.state;
    seen.has_video = now.media && now.media->media.video;
    if (now.end) seen.detail = now.end->code;
}

// The three names are joined as display>called:custom, so a caller "Ann" who rings "bob" with the
// data "x" gives "Ann>bob:x".
void describe(event& seen, const vokla_incoming_call_info& offer) {
    seen.value = offer.call_type;
    seen.text =
        to_string(offer.caller_display) + '>' + to_string(offer.called_name) + ':' + to_string(offer.custom_data);
    seen.has_video = offer.media.video != nullptr;
}

event describe(vokla_call* call, std::int32_t code, const void* payload) {
    event seen{code, call};
    const auto numbers = [&](std::int32_t value, std::int32_t detail = 0) {
        seen.value = value;
        seen.detail = detail;
    };
    switch (code) {
        case vokla_ev_session_state: describe(seen, as<vokla_session_state>(payload)); break;
        case vokla_ev_incoming_call: describe(seen, as<vokla_incoming_call_info>(payload)); break;
        case vokla_ev_video_snapshot: seen.snapshot = as<vokla_video_snapshot>(payload); break;
        case vokla_ev_auth_challenge:
        case vokla_ev_call_stats:
        case vokla_ev_final_stats:
        case vokla_ev_account_info:
        case vokla_ev_remote_message:
        case vokla_ev_call_forward: seen.text = to_string(as<counted_string>(payload)); break;
        case vokla_ev_sound_board_status:
        case vokla_ev_sound_track_status:
        // The payload is a bool here; left to the default case it would be read as a std::int32_t,
        // which is larger.
        case vokla_ev_sound_track_streaming_status: numbers(as<bool>(payload)); break;
        case vokla_ev_session_audio_event:
            numbers(as<vokla_audio_event>(payload).kind, as<vokla_audio_event>(payload).value);
            break;
        case vokla_ev_message_sent:
            numbers(as<vokla_message_sent>(payload).delivered, as<vokla_message_sent>(payload).value);
            break;
        case vokla_ev_bandwidth_result:
            numbers(as<vokla_bandwidth_result>(payload).success, as<vokla_bandwidth_result>(payload).upload);
            break;
        case vokla_ev_pstn_billing:
            numbers(as<vokla_pstn_billing>(payload).billed, as<vokla_pstn_billing>(payload).rate_thousandths);
            break;
        // A code without a case of its own must carry a std::int32_t, so a new event with another
        // payload needs a case above.
        default: numbers(as<std::int32_t>(payload));
    }
    return seen;
}

void append_word(std::string& text, const std::string& word) { text += (text.empty() ? "" : " ") + word; }

template <class Read>
std::string read_text(Read read) {
    // The buffer starts out as zeros, so a reader that writes nothing yields an empty string. The
    // text ends at the first zero byte.
    char buffer[4096] = "";
    read(buffer, static_cast<std::int32_t>(sizeof buffer));
    return buffer;
}

}  // namespace

client::client(const voice_service& service, const std::string& user, options chosen) : options_(std::move(chosen)) {
    const std::string settings = service.settings_file(), sounds = test_support::built_file("share/vokla/sounds");
    const vokla_create_info info{.settings_path = to_counted_string(settings),
                                 .user_id = to_counted_string(user),
                                 .sounds_path = to_counted_string(sounds),
                                 .connection_type = vokla_connection_lan,
                                 .thread_priority = options_.thread_priority,
                                 .required_version = 1,
                                 .proxy = options_.proxy};
    service_ = vokla_create(&info);
    // Registered before vokla_start, so that the login status cannot arrive before there is a
    // callback to record it.
    vokla_register_cb(service_, &on_event, this);
    if (!options_.log_in) return;
    vokla_start(service_);
    // A constructor that throws never gets its destructor run, so the service must be destroyed
    // here before the exception goes on.
    try {
        take(vokla_ev_service_status, vokla_status_logged_in);
    } catch (...) {
        vokla_destroy(service_);
        throw;
    }
}

void client::on_event(vokla_call* call, std::int32_t code, void* payload, void* self) {
    client& me = *static_cast<client*>(self);
    event seen = describe(call, code, payload);
    // The reply goes out before the event is filed, so whoever takes the challenge knows that it
    // was already answered. Without a cookie no reply is sent from here.
    if (code == vokla_ev_auth_challenge && !me.options_.cookie.empty()) {
        const counted_string cookie = to_counted_string(me.options_.cookie), t = to_counted_string("t-secret"), none{};
        vokla_authenticate(me, &cookie, &t, &none, &none, 0);
    }
    if (code == vokla_ev_session_state && seen.value == vokla_state_media_updated && me.acknowledges)
        vokla_connect_ack(me, call, true);
    // The hook runs without the mutex, so it may call methods that lock it, such as events. At
    // that point the event has no number yet and is in neither list, so a hook that waits for it
    // with take would wait in vain.
    if (me.options_.on_event) me.options_.on_event(me, seen);

    const std::lock_guard lock(me.mutex_);
    // Numbers go on across forget: with 5 events forgotten and 2 recorded since, the next one gets
    // 7.
    seen.number = me.forgotten_ + me.all_.size();
    me.all_.push_back(seen);
    me.untaken_.push_back(seen);
    me.arrived_.notify_all();
}

// Hands out the oldest untaken event that fits, and each event once; it stays in all_ for events
// and history. Without a value any value fits, and without a call the event may belong to any call
// or to none.
event client::take(vokla_event_code code, std::optional<std::int32_t> value, const call* of) {
    std::unique_lock lock(mutex_);
    auto found = untaken_.end();
    const bool came = arrived_.wait_for(lock, test_support::patience, [&] {
        // The search starts afresh at each wake-up, since a push_back may have invalidated the
        // iterator. The one found last stays good until the erase because the lock is held from
        // here on.
        found = std::ranges::find_if(untaken_, [&](const event& each) {
            return each.code == code && each.value == value.value_or(each.value) && (!of || of->owns(each));
        });
        return found != untaken_.end();
    });
    if (!came) {
        std::string seen;
        // The message lists taken events too, but leaves out the audio events. A wanted value of
        // -1 in it can mean that any value would have done.
        for (const event& each : all_)
            if (each.code != vokla_ev_session_audio_event)
                append_word(seen, std::to_string(each.code) + '(' + std::to_string(each.value) + ')');
        throw std::runtime_error("no event " + std::to_string(code) + '(' + std::to_string(value.value_or(-1)) +
                                 ") after: " + seen);
    }
    event taken = std::move(*found);
    untaken_.erase(found);
    return taken;
}

// No call means the events that belong to no call, unlike in take, where it means no restriction.
std::vector<event> client::events(const call* of) const {
    const std::lock_guard lock(mutex_);
    std::vector<event> chosen;
    std::ranges::copy_if(all_, std::back_inserter(chosen),
                         [of](const event& each) { return of ? of->owns(each) : !each.call; });
    return chosen;
}

std::string client::history() const {
    std::string text;
    for (const event& each : events()) {
        append_word(text, std::to_string(each.code));
        if (each.code == vokla_ev_service_status || each.code == vokla_ev_relogin_status)
            text += '(' + std::to_string(each.value) + ')';
    }
    return text;
}

// The count moves to forgotten_ before the list is cleared, which keeps later numbers above those
// already given out.
void client::forget() {
    const std::lock_guard lock(mutex_);
    forgotten_ += all_.size();
    all_.clear();
    untaken_.clear();
}

std::string client::statistics() const {
    return read_text([this](char* buffer, std::int32_t length) { vokla_get_session_stat(service_, buffer, length); });
}

call client::create_call(const vokla_call_setup& setup) {
    // After two round trips a call that is being destroyed has made its last report.
    statistics();
    statistics();
    std::unique_lock lock(mutex_);
    // This is the number that the next event will get, read before the call exists, so whatever
    // its creation sets off is numbered from here and earlier events lie below. The lock must be
    // gone before vokla_create_call, or on_event could not file anything meanwhile.
    const std::size_t first_event = forgotten_ + all_.size();
    lock.unlock();
    return {*this, vokla_create_call(service_, &setup), first_event};
}

call client::create_call(const std::string& address, vokla_call_type type) {
    return create_call({.call_type = type, .called_address = to_counted_string(address)});
}

call client::dial(const std::string& address, vokla_call_type type) {
    const call placed = create_call(address, type);
    placed(vokla_make_call);
    return placed;
}

// Each use takes another offer, the oldest first, so two incoming calls are fetched by calling
// this twice.
call client::offered() { return {*this, take(vokla_ev_incoming_call)}; }

call client::ringing() {
    const call incoming = offered();
    incoming(vokla_process_incoming_call);
    incoming.reaches(vokla_state_alerting);
    return incoming;
}

std::string call::states() const {
    std::string text;
    for (const event& each : owner_->events(this))
        if (each.code == vokla_ev_session_state) append_word(text, std::to_string(each.value));
    return text;
}

std::string call::statistic(std::int32_t key) const {
    return read_text([&](char* buffer, std::int32_t length) { (*this)(vokla_get_call_stats, key, buffer, length); });
}

both_ends connect(client& caller, client& callee, const std::string& callee_name) {
    // Braces evaluate from left to right, so the caller has dialled before the callee starts to
    // wait for the offer.
    const both_ends ends{caller.dial(callee_name), callee.ringing()};
    // Waiting for ringback before accepting makes sure that the caller passes through that state
    // in every run.
    ends.caller.reaches(vokla_state_ringback);
    ends.callee(vokla_accept_in_call);
    ends.caller.reaches(vokla_state_connected);
    ends.callee.reaches(vokla_state_connected);
    return ends;
}

vokla_media_info recorded_video(const std::string& path) {
    vokla_media_info video{.direction = vokla_direction_send_receive};
    // The old count is the index and the new one includes the entry: from 0, slot 0 is filled and
    // the count becomes 1.
    vokla_device& target = video.render_devices.devices[video.render_devices.count++];
    target.kind = vokla_device_render;
    target.render.kind = vokla_render_file;
    target.render.file_path = to_counted_string(path);
    return video;
}

}  // namespace call_fixture
