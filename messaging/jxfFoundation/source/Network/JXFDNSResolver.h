#pragma once

#include <memory>

#include "jxf/Events/JXFEvent.h"
#include "jxf/Events/JXFTimer.h"
#include "jxf/JXFString.h"

namespace brisk::dns {
class resolver;
}

/// Looks a host name up without blocking. It belongs to the run loop of the thread that made it.
class JXFDNSResolver final : public virtual JXFEventEmitter, public virtual JXFEventListener {
public:
    /// Its data is the first address, as a JXFString.
    static const char* const Success;
    /// Its data is a JXFEventDataHolder<JXFError>.
    static const char* const Failure;

    JXFDNSResolver();
    ~JXFDNSResolver() override;

    /// Posts exactly one Success or Failure within ten seconds, unless a later lookup replaces this one.
    void resolve(const JXFConstStringPtr& hostName);

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    void startLookup(const char* hostName);
    void endLookup();

    std::unique_ptr<brisk::dns::resolver> resolution_;
    JXFSharedPtr<JXFEventEmitter> answers_;  // carries the running lookup's answer over from the service's thread
    JXFSharedPtr<JXFTimer> timeout_;
};
