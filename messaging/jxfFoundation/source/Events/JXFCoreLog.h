#pragma once

#include "jxf/Events/JXFEvent.h"
#include "jxf/Log/JXFLog.h"

/// The logger of events and run loops.
inline constinit JXFNamedLogger jxfCoreLogger{"FNDCore"};

inline const char* jxfPrintableCode(const JXFEventBase& event) {
    return event.eventCode() ? event.eventCode() : "(null)";
}
