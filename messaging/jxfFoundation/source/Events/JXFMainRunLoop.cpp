/*
 * Raises the wake-up set when the queue fills while `pumping_` is off, and lowers it on draining
 * only if `signalled_` records a raise.
 */
#include "Events/JXFMainRunLoop.h"

void JXFMainRunLoop::prepareToRun() {
    pumping_ = !proxied_;
    resume();
}

void JXFMainRunLoop::run() {
    if (!proxied_) JXFRunLoop::run();
}

void JXFMainRunLoop::proxyRun(void*) {
    proxied_ = true;
    pumping_ = false;
    announceQueue();
}

void JXFMainRunLoop::queueFilled() {
    if (!pumping_ && !signalled_) signalled_ = waitSet().raise();
}

void JXFMainRunLoop::queueDrained() {
    if (std::exchange(signalled_, false)) waitSet().lower();
}
