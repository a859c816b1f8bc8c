/*
 * Looks for the longest idle time that a path to a server survives. It sends a request, stays
 * silent for current_ seconds, and lengthens that interval by a step each time an answer has come
 * in, until the maximum is reached. If an answer is missing or the connection ends, it reports the
 * interval before the last step. One timer serves first as the limit for a TCP connect and then
 * for the intervals, with connecting_ telling the two apart. A server that has never answered
 * yields the maximum, marked as a failure.
 */
#include <array>
#include <cinttypes>

#include "common.h"
#include "detection/stun_detections.h"

using p2p::logger;

namespace {

constexpr scribo::writer startLog = logger("P2PCEStunClient::startPinholeDetection");
constexpr scribo::writer eventLog = logger("P2PCEStunClient::processEvent");
constexpr scribo::writer timerLog = logger("P2PCEStunClient::on_timer_event");

}  // namespace

// Members are initialized in the order of their declaration, so plan_ has to be declared before
// current_, which reads it.
P2PCEStunClient::PinholeDetection::PinholeDetection(P2PCENetManager& manager, IP2PCEStunClientCB* callback, Plan plan)
    : Detection(manager, callback),
      plan_(std::move(plan)),
      current_(plan_.minimum),
      request_(P2PCEStun::buildBindingRequest({}, false, false, 1)) {}

void P2PCEStunClient::PinholeDetection::start() {
    if (!stillWanted(startLog.function)) return;
    if (!open()) return report(plan_.maximum, false);
    socket_.setCallback(this);
    manager_.startProcessing(socket_);
    // TCP goes on when its connected event arrives. UDP has no handshake to wait for, so it goes
    // on right here.
    if (!plan_.overUdp) return;
    startLog.status("connect success");
    onConnected();
}

bool P2PCEStunClient::PinholeDetection::open() {
    if (plan_.server.empty()) {
        startLog.error("*** ERROR ***invalid server address");
        return false;
    }
    bool ok = true;
    socket_.initialize(plan_.overUdp ? P2PCESocketImp_NSPR::Type::udp : P2PCESocketImp_NSPR::Type::tcp, true, ok);
    if (!ok) {
        startLog.error("*** ERROR ***connection invalid");
        return false;
    }
    startLog.status(plan_.overUdp ? "created UDP connection" : "created TCP connection");
    p2p::connect_to(socket_, plan_.server, plan_.port, ok);
    if (!ok) {
        startLog.error("*** ERROR ***connect failed to %s", plan_.server.c_str());
        return false;
    }
    // A server whose network drops our SYN would leave us to the system's retries, a couple of minutes: it has as
    // long to take the connection as a NAT detection gives it to answer.
    if (!plan_.overUdp) {
        // Tells on_timer_event() that this timer limits the connect and does not end an idle
        // interval.
        connecting_ = true;
        manager_.startTimer(p2p::stun_tries::silence, *this);
    }
    return true;
}

void P2PCEStunClient::PinholeDetection::processEvent(P2PCESocketImp_NSPR&, P2PCEEvent event) {
    // Has to be filtered out here, since an event that matches none of the branches below counts
    // as a lost connection.
    if (event == P2PCEEvent::removed || !stillWanted(eventLog.function)) return;
    eventLog.status("pinhole event recd");
    if (event == P2PCEEvent::connected) return onConnected();
    if (event == P2PCEEvent::readable) return onReadable();
    eventLog.status("recd disconnect/error event");
    reportConnectionFailure();
}

void P2PCEStunClient::PinholeDetection::onConnected() {
    eventLog.status("recd connect event");
    connecting_ = false;
    // The request goes out before the timer is set, so the interval starts with the sending.
    if (!sendPinholeMessage()) return reportConnectionFailure();
    waitCurrent();
}

void P2PCEStunClient::PinholeDetection::onReadable() {
    eventLog.status("recd read event");
    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    const int size = socket_.recv(buffer);
    if (size > 0) {
        // responseSeen_ covers the latest request alone and is cleared with each sending;
        // answered_ stays set and tells whether the server has ever replied.
        responseSeen_ = answered_ = true;
        // Zero bytes or a real error end the measurement, while a read that would merely block is
        // ignored.
        eventLog.status("recd respons at %" PRId64, quib::sys::tick_count());
    } else if (size == 0 || !P2PCESocketImp_NSPR::wouldBlock()) {
        eventLog.status("read reported disconnect");
        reportConnectionFailure();
    }
}

void P2PCEStunClient::PinholeDetection::on_timer_event() {
    if (!stillWanted(timerLog.function)) return;
    if (connecting_) {
        timerLog.error("*** ERROR ***no connection to %s:%d within %lld ms", plan_.server.c_str(), plan_.port,
                       static_cast<long long>(p2p::stun_tries::silence.count()));
        return reportUnanswered();
    }
    timerLog.status(" pinhole event recd");
    timerLog.status("recd timer event");
    if (responseSeen_) {
        timerLog.status("current=%d max=%d", current_, plan_.maximum);
    } else {
        timerLog.status("pinhole response not received time=%" PRId64, quib::sys::tick_count());
    }

    const bool finished = responseSeen_ && current_ >= plan_.maximum;
    if (responseSeen_ && !finished && sendPinholeMessage()) {
        // The last step is cut so that it lands on the maximum. With minimum 10, step 20 and
        // maximum 45 the intervals are 10, 30 and 45, the last step being 15. Storing the cut step
        // lets stepBack() return exactly to 30 if the answer at 45 stays out.
        plan_.step = std::min(plan_.step, plan_.maximum - current_);
        current_ += plan_.step;
        return waitCurrent();
    }
    if (!answered_) return reportUnanswered();
    // Reached when the latest answer is missing or the next request could not be sent; the current
    // interval is then unproven.
    if (!finished) stepBack();
    // The cap matters when the minimum lies above the maximum: 60 against 45 reports 45.
    const int duration = std::min(current_, plan_.maximum);
    timerLog.status("detected pinhole duration=%d; reporting to app", duration);
    report(duration, true);
}

bool P2PCEStunClient::PinholeDetection::sendPinholeMessage() {
    constexpr scribo::writer log = logger("P2PCEStunClient::sendPinholeMessage");
    // Cleared before sending, so that an answer to an earlier request does not stand for this one.
    responseSeen_ = false;
    std::array<std::uint8_t, p2p::message_buffer_size> buffer;
    const p2p::byte_view message = P2PCEStun::encodeMessage(request_, buffer);
    const int written = socket_.send(message);
    // A partly written request counts as a failure, because the server could not read it as a
    // whole message.
    if (written != std::ssize(message)) {
        log.error("*** ERROR *** failed to send full message len=%zu, written=%d", message.size(), written);
        return false;
    }
    log.status("sent pinhole message at time=%" PRId64, quib::sys::tick_count());
    return true;
}

void P2PCEStunClient::PinholeDetection::waitCurrent() {
    manager_.startTimer(std::chrono::seconds(current_), *this);
    timerLog.status("resetting pinhole timer to %d seconds", current_);
}

void P2PCEStunClient::PinholeDetection::stepBack() {
    // Leaves the interval alone if the step would bring it to zero or below: 10 with a step of 20
    // stays 10.
    if (current_ > plan_.step) current_ -= plan_.step;
}

// A connection that ends while it is idle is what the measurement looks for, so this counts as success.
void P2PCEStunClient::PinholeDetection::reportConnectionFailure() {
    if (!answered_) return reportUnanswered();
    stepBack();
    const int duration = std::min(current_, plan_.maximum);
    eventLog.status("connection failure pinhole duration=%d; reporting to app", duration);
    report(duration, true);
}

// A server that refused the connection or never answered has measured nothing, and the owner keeps what it is told.
void P2PCEStunClient::PinholeDetection::reportUnanswered() {
    eventLog.error("*** ERROR ***no answer from %s:%d", plan_.server.c_str(), plan_.port);
    report(plan_.maximum, false);
}

void P2PCEStunClient::PinholeDetection::report(int seconds, bool success) {
    // Timer and socket are stopped before the callback is told, so this measurement has nothing
    // left running by then.
    manager_.stopTimer(*this);
    manager_.stopProcessing(socket_);
    if (IP2PCEStunClientCB* callback = takeCallback()) callback->onPinholeDetected(seconds, success);
}
