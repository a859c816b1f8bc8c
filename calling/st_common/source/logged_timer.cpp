/*
 * Runs a one-shot timer and logs its start, stop and expiry; the expiry is logged before the event
 * is posted.
 */
#include "st_common/logged_timer.h"

#include "quib/text.h"

namespace st_common {

void logged_timer::start(quib::sys::milliseconds period, long long shown) {
    // The timer object stays after it expires, so a restart logs a stop then too.
    if (timer_) stop();
    scribo_status(log_.component, quib::format("%s::system::start_%s_timer", log_.component, log_.name).c_str(),
                  "start_%s_timer expire=[%lld]", log_.name, shown);
    timer_.emplace(period, [this] {
        scribo_status(log_.component, log_.callback, "%s ctxt=%p", log_.expiry, context_);
        post_();
    });
}

void logged_timer::stop() {
    scribo_status(log_.component, quib::format("%s::system::stop_%s_timer", log_.component, log_.name).c_str(),
                  "stop_%s_timer", log_.name);
    timer_.reset();
}

}  // namespace st_common
