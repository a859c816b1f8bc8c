#include "Events/JXFMainRunLoop.h"

#include <sys/eventfd.h>
#include <unistd.h>

JXFWakeUpDescriptor::JXFWakeUpDescriptor() : descriptor_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE)) {}

int JXFWakeUpDescriptor::descriptor() const {
    const std::lock_guard lock(mutex_);
    return descriptor_;
}

bool JXFWakeUpDescriptor::raise() {
    const std::lock_guard lock(mutex_);
    return descriptor_ >= 0 && eventfd_write(descriptor_, 1) == 0;
}

void JXFWakeUpDescriptor::lower() {
    const std::lock_guard lock(mutex_);
    eventfd_t count = 0;
    if (descriptor_ >= 0) eventfd_read(descriptor_, &count);
}

void JXFWakeUpDescriptor::close() {
    const std::lock_guard lock(mutex_);
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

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
    if (!pumping_ && !signalled_) signalled_ = wakeUp_->raise();
}

void JXFMainRunLoop::queueDrained() {
    if (std::exchange(signalled_, false)) wakeUp_->lower();
}
