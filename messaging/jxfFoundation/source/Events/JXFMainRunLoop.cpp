#include "Events/JXFMainRunLoop.h"

#include <sys/eventfd.h>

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
    if (!pumping_) signalled_ = eventfd_write(wakeUpDescriptor_, 1) == 0;
}

void JXFMainRunLoop::queueDrained() {
    eventfd_t count = 0;
    if (std::exchange(signalled_, false)) eventfd_read(wakeUpDescriptor_, &count);
}
