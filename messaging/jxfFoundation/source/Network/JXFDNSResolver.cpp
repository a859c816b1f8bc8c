/*
 * Answers each lookup with a Success or Failure event. A numeric address is answered without a
 * lookup; any other name goes to a brisk resolver, whose callback turns the answer into an event
 * posted to an emitter made for that lookup. That event and the timer's both reach processEvent,
 * which ends the lookup before it passes the outcome on.
 */
#include "JXFDNSResolver.h"

#include <stdexcept>

#include "brisk/dns.h"
#include "jxf/Events/JXFApplication.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Network/JXFIPAddress.h"

const char* const JXFDNSResolver::Success = "JXFDNSResolver::Success";
const char* const JXFDNSResolver::Failure = "JXFDNSResolver::Failure";

namespace {

constinit JXFNamedLogger logger{"JXFDNSResolver"};

const char* const timeoutEvent = "JXFDNSResolver::Timeout";
constexpr double timeLimitSeconds = 10.0;

// What an event to the listener needs: the code, and data of the type that goes with that code.
struct Outcome {
    const char* code;
    JXFSharedPtr<JXFObject> data;
};

Outcome failure(const JXFError& error) {
    return {JXFDNSResolver::Failure, jxfMake<JXFEventDataHolder<JXFError>>(error)};
}

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + '\n';
    return joined;
}

Outcome outcomeOf(const brisk::dns::host_info& host) {
    JXF_LOG_DETAIL(logger, "\n%s\nIP's\n====\n%sAliases\n======\n%s", host.name.c_str(), lines(host.addresses).c_str(),
                   lines(host.aliases).c_str());
    // Only the first address is passed on, the others are just logged; a host without one counts
    // as a failure.
    if (host.addresses.empty()) return failure(JXFCommonErrors::FND_commonUnknownError);
    return {JXFDNSResolver::Success, JXFString::make(host.addresses.front())};
}

Outcome outcomeOf(const brisk::dns::error_info& error) {
    JXF_LOG_DETAIL(logger, "\n%s\nerror code: [%d]\n", error.name.c_str(), error.code);
    switch (error.code) {
        case brisk::dns::error_info::other_failure: return failure(JXFCommonErrors::FND_netConnectionTimeout);
        case brisk::dns::error_info::unknown_name: return failure(JXFCommonErrors::FND_netDNSLookupFailure);
        default: return failure(JXFCommonErrors::FND_commonUnknownError);
    }
}

}  // namespace

JXFDNSResolver::JXFDNSResolver() = default;

JXFDNSResolver::~JXFDNSResolver() { endLookup(); }

void JXFDNSResolver::resolve(const JXFConstStringPtr& hostName) {
    // Drops a lookup still running, so that its answer cannot be taken for this one's.
    endLookup();
    // Failing to parse only means that the name must be looked up, so this error is not reported.
    JXFError notNumeric;
    JXFIPAddress().fromString(hostName, notNumeric);
    if (!notNumeric.failed()) {
        postEvent(Success, JXFString::make(hostName));
        return;
    }
    try {
        startLookup(hostName->c_str());
    } catch (const std::runtime_error&) {
        // The exception left startLookup before the timer was made, so no time-out follows this
        // event.
        postEvent(Failure, failure(JXFCommonErrors::FND_commonUnknownError).data);
    }
}

void JXFDNSResolver::startLookup(const char* hostName) {
    // With a new emitter for each lookup, a late answer to an earlier one has another source and
    // is ignored.
    answers_ = jxfMake<JXFEventEmitter>();
    answers_->setListener(this);
    // The callback holds the emitter, not this object, so it can still run when the resolver has
    // gone or moved on to another name.
    resolution_ = std::make_unique<brisk::dns::resolver>(hostName, [answers = answers_](int code, void* data) {
        const Outcome outcome =
            std::visit([](const auto& answer) { return outcomeOf(answer); }, brisk::dns::to_result(code, data));
        JXFApplication::postEvent(answers, jxfMake<JXFEvent>(answers, outcome.code, outcome.data, 0U));
    });
    timeout_ = jxfMake<JXFTimer>(this, timeoutEvent, false);
    timeout_->setIntervalSeconds(timeLimitSeconds);
    timeout_->start();
}

void JXFDNSResolver::endLookup() {
    if (timeout_) timeout_->stop();
    timeout_.reset();
    answers_.reset();
    resolution_.reset();
}

// The answer and the time limit both arrive here, so whichever is first makes the other stale.
void JXFDNSResolver::processEvent(JXFSharedPtr<JXFEvent> event) {
    const auto source = event->eventSource().lock();
    // The null check matters: between lookups answers_ and timeout_ are null too, and an event
    // whose source has gone would match them.
    if (!source || (source != answers_ && source != timeout_)) return;
    const Outcome outcome = source == timeout_ ? failure(JXFCommonErrors::FND_netConnectionTimeout)
                                               : Outcome{event->eventCode(), event->eventData()};
    // The outcome has been copied by now. Ending the lookup before posting leaves nothing for a
    // second answer to match.
    endLookup();
    postEvent(outcome.code, outcome.data);
}
