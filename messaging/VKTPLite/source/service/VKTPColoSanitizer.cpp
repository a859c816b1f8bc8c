#include "service/VKTPColoSanitizer.h"

#include "support/VKTPLogging.h"

const char* const VKTPColoSanitizer::BanIsOverEvent = "VKTPColoSanitizer::BanIsOverEvent";

namespace {

constexpr std::chrono::seconds banDuration(300);

}  // namespace

VKTPColoSanitizer::VKTPColoSanitizer(const JXFSharedPtr<JXFLogLogger>& parent)
    : logger_(childLogger(parent, "VKTPColoSanitizer:", nullptr)) {}

VKTPColoSanitizer::ColoList VKTPColoSanitizer::filter(ColoList colos) const {
    std::erase_if(colos, [this](const auto& colo) { return bans_.contains(utf8(colo.first)); });
    return colos;
}

void VKTPColoSanitizer::setCurrent(const JXFConstStringPtr& colo) {
    current_ = JXFString::make(colo);
    JXF_LOG_DEBUG(logger_, "Saved '%s' as a server to watch", current_->c_str());
}

void VKTPColoSanitizer::clearCurrent() {
    if (current_) JXF_LOG_DEBUG(logger_, "Cleared '%s' colo", current_->c_str());
    current_.reset();
}

void VKTPColoSanitizer::banCurrent() {
    if (isBlank(current_)) return;
    JXF_LOG_DEBUG(logger_, "Adding '%s' to the list of banned colos... Starting the timer...", current_->c_str());
    bans_.try_emplace(current_->c_str(), BanIsOverEvent, VKTPTimer::once).first->second.start(this, banDuration);
    current_.reset();
}

void VKTPColoSanitizer::clearBans() {
    JXF_LOG_DEBUG(logger_, "Stopping all running timers...");
    JXF_LOG_DEBUG(logger_, "Cleaning up all banned servers...");
    bans_.clear();
}

void VKTPColoSanitizer::processEvent(JXFSharedPtr<JXFEvent> event) {
    for (auto ban = bans_.begin(); ban != bans_.end(); ++ban) {
        if (!ban->second.fired(*event)) continue;
        JXF_LOG_DEBUG(logger_, "Erasing server '%s' from the list of banned servers", ban->first.c_str());
        bans_.erase(ban);
        return;
    }
}
