#pragma once

#include "jxf/JXFString.h"

/// Severity of a log line. A threshold passes every line whose level is not below it.
enum class JXFLogLevel : int {
    All,
    DetailedDebug,
    Debug,
    Info,
    Warn,
    Error,
    Fatal,
    Off,
    Inherit,  ///< As a logger's level: the parent decides.
};

namespace JXFLogLevelConverter {

/// Reads a level's name in any letter case; throws JXFFatalException for an unknown one.
JXF_API JXFLogLevel fromString(const JXFConstStringPtr& text);

/// The level's lower-case name; throws JXFFatalException for a value outside the scale.
JXF_API JXFStringPtr toString(JXFLogLevel level);

}  // namespace JXFLogLevelConverter
