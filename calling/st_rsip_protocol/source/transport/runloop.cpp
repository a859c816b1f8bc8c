/*
 * Joins the utilities to a SIP stack that runs over one connection. Received bytes are framed,
 * parsed and given to the stack; the messages it yields are queued, then delivered to the utility
 * for their method. Outgoing messages go through send to the stack, which writes them with
 * transmit. Connection reports are moved to the service's thread and carry a generation number, so
 * those of a stopped link have no effect.
 */
#include "transport/runloop.h"

#include "quib/sys/system_info.h"
#include "quib/text.h"
#include "sip/builders.h"
#include "transport/connection.h"
#include "transport/log_mask.h"

namespace st_protocol {
namespace {

using namespace std::chrono_literals;
using sip::method;

// Long on purpose: the services above have their own, shorter timers.
constexpr std::chrono::milliseconds timer_t1 = 32s;

// A minute's worth, at the nominal four passes a second.
constexpr int passes_between_reports = 240;

// The server answers on the connection that we opened, so a Contact need not be reachable.
constexpr auto contact_host = "127.0.0.1";

struct RsipLogger {
    void operator()(const std::string& record) const {
        logger("RsipLogger::operator ()").status("message=%s", record.c_str());
    }
};

// Null for other types, in which case set_proxy_header adds no header.
const char* proxy_type_name(std::int32_t type) {
    switch (type) {
        case VOKLA_PROXY_SOCKS4: return "socks_v4";
        case VOKLA_PROXY_SOCKS5: return "socks_v5";
        case VOKLA_PROXY_HTTPS: return "https";
        default: return nullptr;
    }
}

}  // namespace

// What lives as long as one connection does.
struct st_protocol_rsip_runloop::link {
    sip::stack stack;
    RsipConnection connection;
    sip::framer data_parser{};
    // Set by give_up when framing is lost; later bytes are then counted as consumed but not
    // parsed.
    bool broken = false;
};

st_protocol_rsip_runloop::st_protocol_rsip_runloop(system& host) : host_(host) {}

st_protocol_rsip_runloop::~st_protocol_rsip_runloop() {
    logger("st_protocol_rsip_runloop::~st_protocol_rsip_runloop")
        .status("enter, SipUAC=[%p]", static_cast<void*>(link_.get()));
}

template <class... Arguments>
std::function<void(Arguments...)> st_protocol_rsip_runloop::on_own_thread(std::function<void(Arguments...)> work) {
    // The generation is taken when the work is wrapped and compared when it runs. Work wrapped at
    // 3 that runs after stop has made it 4 is only logged, so it cannot touch a link that is gone
    // or a newer one.
    return [this, work = std::move(work), generation = generation_](Arguments... arguments) {
        host_.run_later([this, work, generation, ... arguments = std::move(arguments)] {
            if (generation == generation_) return work(arguments...);
            logger("st_protocol_rsip_runloop::process_incoming_data").status("stale message received\n");
        });
    };
}

void st_protocol_rsip_runloop::start(const login_info& login) {
    if (link_) stop();
    const scribo::scope log(logger("st_protocol_rsip_runloop::start"), "starting stack", "started stack");
    // If bytes and then a failure are queued, handling the bytes queues their deliveries behind
    // the failure; its second trip puts connection_failed behind those.
    RsipConnection::reports reports{
        .connected = on_own_thread(
            std::function<void(std::string)>([this](const std::string& address) { host_.set_local_ip(address); })),
        .received = on_own_thread(
            std::function<void(std::string)>([this](const std::string& bytes) { process_incoming_data(bytes); })),
        // Queued once more, to stay behind the messages that came before the failure.
        .failed = on_own_thread(on_own_thread(std::function([this] { connection_failed(); })))};
    // The connection may report before link_ is assigned, but its reports are only queued here and
    // need link_ when they run.
    link_.reset(new link{{timer_t1, [this](const sip::message& sent) { transmit(sent); }, RsipLogger()},
                         {host_.proxy, login.server, login.port, std::move(reports)}});
}

void st_protocol_rsip_runloop::lose_link() {
    if (sess_utl_) sess_utl_->link_lost();
}

void st_protocol_rsip_runloop::connection_failed() {
    // The link object stays until stop or the next start, so link_lost can be called again for the
    // same connection.
    lose_link();
    host_.raise_connection_fail();
}

void st_protocol_rsip_runloop::stop() {
    const scribo::scope log(logger("st_protocol_rsip_runloop::stop"), "stopping stack", "stopped stack");
    // The session utility is told while the link still exists. Raising the generation below cuts
    // off reports of the old connection that are still queued.
    if (link_) lose_link();
    process_timer_.reset();
    link_.reset();
    ++generation_;
}

void st_protocol_rsip_runloop::process() {
    if (!link_) return logger("st_protocol_rsip_runloop::process").status("dropping message");

    link_->stack.process();
    while (std::optional<sip::message> message = link_->stack.take()) process_incoming_msg(std::move(*message));
    set_process_timer();

    // The report is made on pass 241, when the counter first exceeds 240; its text is fixed now
    // and stored in a later task.
    if (++passes_ > passes_between_reports) {
        passes_ = 0;
        host_.run_later([this, report = traffic_.statistics_text()] { host_.store_traffic_report(report); });
    }
}

void st_protocol_rsip_runloop::set_process_timer() {
    const auto remaining = link_->stack.time_until_process();
    // Rounded up so that the timer does not fire early: 1.2 ms becomes 2 ms. When the stack has
    // nothing scheduled, the wait is infinite.
    const auto delay = remaining ? std::chrono::ceil<std::chrono::milliseconds>(*remaining) : quib::sys::infinite;
    logger("st_protocol_rsip_runloop::process").status("Setting process timer to %d", static_cast<int>(delay.count()));
    process_timer_.emplace(delay, [this] { host_.post(fsm::event::process_event{}); });
}

void st_protocol_rsip_runloop::process_incoming_data(const std::string& bytes) {
    // Given back even on a broken link, or a peer that keeps sending would run into the
    // connection's backlog limit.
    link_->connection.consumed(bytes.size());
    if (link_->broken) return;
    // Holds a framer error only, since receive catches those of a single message.
    std::optional<sip::exception> lost;
    try {
        link_->data_parser.append(bytes);
        while (std::optional<sip::framer::frame> frame = link_->data_parser.next()) receive(*frame);
    } catch (const sip::exception& error) {
        lost = error;
    }
    process();
    // After what came before has been passed up, so that the answers to it still leave.
    if (lost) give_up("st_protocol_rsip_runloop::data_parser::process", *lost);
}

void st_protocol_rsip_runloop::receive(const sip::framer::frame& frame) {
    constexpr quib::log_writer log = logger("st_protocol::RsipConnection::processData");
    try {
        sip::message message = frame.parse();
        if (scribo_enabled(SCRIBO_STATUS)) log.status("recd message = \n%s\n\n", masked_text(message).c_str());
        link_->stack.receive(std::move(message));
    } catch (const sip::exception& error) {
        // Its length was sound, so the messages behind it can still be read.
        log.error("dropping a malformed message: %s", error.what());
        if (const std::optional<std::string> answer = frame.bad_request()) {
            log.status("answering it with 400");
            link_->connection.write(*answer);
        }
    }
}

void st_protocol_rsip_runloop::process_incoming_msg(sip::message message) {
    traffic_.count_received(message);
    logger("st_protocol_rsip_runloop::process_incoming_msg")
        .status("submitting message callid=[%s], type=[%d]", message.call_id.c_str(),
                static_cast<int>(message.method()));
    st_protocol_rsip_runloop_cb* utility = utility_for(message.method());
    // Queued although this is the service's thread already, so that no utility runs, and calls
    // send again, from inside process. A response without a utility is dropped here.
    if (utility || message.is_request())
        on_own_thread(std::function([this, utility](sip::message owned) { deliver(utility, std::move(owned)); }))(
            std::move(message));
}

void st_protocol_rsip_runloop::deliver(st_protocol_rsip_runloop_cb* utility, sip::message message) {
    const received_message received(std::move(message));
    // SIP has no response to an ACK, so an unreadable one goes on to its utility.
    if (received.unreadable && received.is_request() && received.method() != method::ack)
        return send(sip::make_response(received, sip::status::bad_request));
    // Every request gets an answer (RFC 3261 section 8.2.1), one of a method that we do not know too.
    if (!utility) return send(sip::make_response(received, sip::status::not_implemented));
    utility->process_cb(received);
}

// Responses are sorted by method too, which brings the outcome of a SUBSCRIBE back to sub_utl_.
st_protocol_rsip_runloop_cb* st_protocol_rsip_runloop::utility_for(method kind) const {
    switch (kind) {
        case method::registration:
        case method::info: return reg_utl_;
        case method::subscribe:
        case method::notify: return sub_utl_;
        case method::unknown: return nullptr;
        default: return sess_utl_;
    }
}

void st_protocol_rsip_runloop::send(sip::message sent) {
    constexpr auto function = "st_protocol_rsip_runloop::send";
    if (!link_) {
        logger(function).error("Stack NULL; Dropping message");
        // The sender still gets an outcome: a SUBSCRIBE without a link comes back as a local 603
        // through the usual delivery. A response is just dropped.
        if (sent.is_request()) process_incoming_msg(sip::make_response(sent, sip::status::decline, "Stack Null"));
        return;
    }
    try {
        set_proxy_header(sent);
        link_->stack.send(sent);
        // Collects what the stack yields at once and sets the timer anew, as sending may have
        // changed when it next needs to run.
        process();
        traffic_.count_sent(sent);
    } catch (const sip::exception& error) {
        // A value that cannot be written, such as one echoed from the peer: this message fails, the link stays.
        fail_unwritten(sent, error);
    }
}

void st_protocol_rsip_runloop::fail_unwritten(const sip::message& message, const sip::exception& error) {
    logger("st_protocol_rsip_runloop::send").error("dropping a message that cannot be written: %s", error.what());
    if (message.is_request() && message.method() != method::ack)
        process_incoming_msg(sip::make_response(message, sip::status::decline, "Not Written"));
}

void st_protocol_rsip_runloop::set_proxy_header(sip::message& sent) const {
    // Removed first, so that a message already carrying the header does not end up with two.
    sent.headers.remove("O-Proxy-Info");
    const proxy_info& proxy = host_.proxy;
    if (const char* type = proxy_type_name(proxy.type))
        sent.headers.add("O-Proxy-Info", quib::format("addr=%s:%u; type=%s", proxy.address.c_str(), proxy.port, type));
}

void st_protocol_rsip_runloop::transmit(const sip::message& sent) {
    // Encoding can throw, so it comes before the log line and the write; a message that cannot be
    // encoded leaves no trace of either.
    const std::string text = sent.encode();
    if (scribo_enabled(SCRIBO_STATUS))
        logger("st_protocol::RsipConnection::write").status("sending message=%s", masked_text(sent).c_str());
    link_->connection.write(text);
}

// Bypasses the stack, so the text is not counted and gets no proxy header; without a link it is
// dropped silently.
void st_protocol_rsip_runloop::send_raw(std::string_view text) {
    if (link_) link_->connection.write(text);
}

void st_protocol_rsip_runloop::give_up(const char* function, const sip::exception& error) {
    logger(function).error("received exception name=%s message=%s", "sip::exception", error.what());
    // Parsing stops now, but writes are taken until finish runs. The connection then reports its
    // failure, which leads to connection_failed.
    link_->broken = true;
    // Queued behind the deliveries of the messages that came before, whose answers are written as they are handled.
    on_own_thread(std::function([this] { link_->connection.finish(); }))();
}

std::string st_protocol_rsip_runloop::generate_uuid() {
    std::string uuid = quib::sys::create_uuid();
    logger("st_protocol_rsip_runloop::generate_uuid").status("uuid=%s", uuid.c_str());
    return uuid;
}

// The request must already have a Via. A fresh uuid makes each branch unique, which is how SIP
// tells transactions apart.
void set_new_branch(sip::message& request, std::string_view separator) {
    sip::parameters& params = request.vias.front().params;
    params.remove("rport");
    params.set("branch", std::string(sip::magic_cookie).append(separator) + st_protocol_rsip_runloop::generate_uuid());
}

sip::name_addr address_of_record(const login_info& login) {
    return {.uri = sip::uri::over_tcp(login.user, login.server, login.port)};
}

// Differs from address_of_record in the host alone; user and port are the login's.
std::string own_contact(const login_info& login) {
    return sip::name_addr{.uri = sip::uri::over_tcp(login.user, contact_host, login.port)}.text();
}

}  // namespace st_protocol
