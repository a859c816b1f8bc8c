/*
 * Closes a pin to packets, waiting as long as a packet holds it.
 */
#include "vokla_media/streams/pin_guard.h"

#include "quib/sys/clock.h"
#include "quib/sys/mutex.h"

namespace vokla {

void pin_guard::close(scribo::writer log, const char* component) {
    constexpr quib::sys::milliseconds retry_delay{2};
    constexpr int tries_before_complaint = 3000;

    // The swap succeeds only while the word equals the open pin. After 3000 tries, about 6
    // seconds, it complains once and keeps waiting.
    for (int tries = 1; open_pin_ != 0 && !quib::sys::compare_exchange(word_, open_pin_, 0); ++tries) {
        if (tries == tries_before_complaint)
            log.error("unable to lock %s, active_pin=[0x%x], test=[0x%x]", component, word_.load(), open_pin_);
        quib::sys::sleep(retry_delay);
    }
    open_pin_ = 0;
}

}  // namespace vokla
