/*
 * Keeps SUBSCRIBE requests under numeric handles, sends them through the run loop and turns the
 * responses and NOTIFY requests that come back into host events. A handle comes from create, goes
 * out with subscribe, and is matched to incoming messages by the Call-ID of its stored request.
 * The constructor registers the object with the run loop, which then delivers to process_cb.
 */
#include "sub_utl.h"

#include "sip/builders.h"

namespace st_protocol {
namespace {

namespace status = sip::status;

quib::log_writer enter(const char* function) {
    logger(function).status("entering function");
    return logger(function);
}

}  // namespace

st_protocol_rsip_sub_utl::st_protocol_rsip_sub_utl(system& host, st_protocol_rsip_runloop& runloop)
    : host_(host), runloop_(runloop) {
    runloop.set_sub_utl(*this);
}

sip::message st_protocol_rsip_sub_utl::create_subscribe_message(const subscribe_params& params) const {
    const sip::name_addr self = address_of_record(host_.login);
    sip::message request = sip::make_request(sip::method::subscribe, self, self);
    request.call_id = runloop_.generate_uuid();
    set_new_branch(request);
    request.headers.add("Contact", self.text());
    request.headers.add("Expires", std::to_string(params.expires));
    request.headers.add("Event", params.package);
    request.headers.add("User-Agent", user_agent);
    return request;
}

st_protocol_subscription st_protocol_rsip_sub_utl::create(const subscribe_params& params) {
    const auto log = enter("st_protocol_rsip_sub_utl::create");
    // Bad parameters give handle 0 and store nothing; an expiry of 0 is accepted.
    if (!sip::is_token(params.package)) {
        log.error("***error*** invalid package name");
        return 0;
    }
    if (params.expires < 0) {
        log.error("***error*** invalid expiry %d", params.expires);
        return 0;
    }
    log.status(":: username=%s", host_.login.user.c_str());
    // The counter is raised before use, so the first handle is 1 and 0 stays free to mean failure
    // here and no match in find_listener.
    subscriptions_.emplace(++last_handle_, subscription{create_subscribe_message(params)});
    return last_handle_;
}

void st_protocol_rsip_sub_utl::subscribe(st_protocol_subscription handle) {
    const auto log = enter("st_protocol_rsip_sub_utl::subscribe");
    const auto found = subscriptions_.find(handle);
    if (found == subscriptions_.end()) return log.error("***error*** failed to get subs message");
    // send takes its message by value, so the proxy header set there never reaches the stored
    // request.
    runloop_.send(found->second.request);
    log.status("Sent Subscribe message");
}

void st_protocol_rsip_sub_utl::unsubscribe(st_protocol_subscription handle) {
    enter("st_protocol_rsip_sub_utl::unsubscribe");
    // The entry stays in the map, but find_listener now passes over it, so a later NOTIFY with its
    // Call-ID is answered 481.
    if (const auto found = subscriptions_.find(handle); found != subscriptions_.end()) found->second.listening = false;
    host_.raise(st_protocol_unsubscribe_ok, subscription_event{handle});
}

void st_protocol_rsip_sub_utl::destroy(st_protocol_subscription handle) {
    enter("st_protocol_rsip_sub_utl::destroy");
    subscriptions_.erase(handle);
}

st_protocol_subscription st_protocol_rsip_sub_utl::find_listener(const std::string& call_id) const {
    for (const auto& [handle, each] : subscriptions_)
        if (each.listening && each.request.call_id == call_id) return handle;
    return 0;
}

void st_protocol_rsip_sub_utl::process_cb(const received_message& received) {
    const auto log = enter("st_protocol_rsip_sub_utl::process_cb");
    log.status("Received subscribe response | notify message");
    // Of the requests a peer can send here only NOTIFY is handled; a SUBSCRIBE request gets 405.
    if (received.is_request() && received.method() != sip::method::notify)
        return runloop_.send(sip::make_response(received, status::method_not_allowed));

    const st_protocol_subscription handle = find_listener(received.call_id);
    if (!handle) log.error("***error*** couldnt find service handle dropping message ");

    if (received.is_request()) {
        const int code = handle ? status::ok : status::call_does_not_exist;
        log.status("Received notify message sending response code=%d", code);
        runloop_.send(sip::make_response(received, code));
        if (!handle) return;
        // The answer has been handed to send before the callbacks run. What extract_custom_params
        // returns is a temporary that dies with this statement, so its pointer holds only while
        // raise runs.
        host_.raise(st_protocol_subscribe_notification,
                    subscription_event{handle, extract_custom_params(received).get()});
    } else if (const int code = received.outcome(); handle && !status::is_provisional(code)) {
        // Only a final response for a listening handle gets here; a 100 raises nothing. The 603
        // that the run loop makes up when it has no link ends as the fail event.
        log.status("Received subscribe response code=%d", code);
        host_.raise(code == status::ok ? st_protocol_subscribe_ok : st_protocol_subscribe_fail,
                    subscription_event{handle});
    }
}

}  // namespace st_protocol
