#include "jxf/Log/JXFLogLevel.h"

#include <array>

#include "jxf/JXFException.h"

namespace {

constexpr std::array levelNames{"all", "detaileddebug", "debug", "info", "warn", "error", "fatal", "off", "inherit"};

}  // namespace

JXFLogLevel JXFLogLevelConverter::fromString(const JXFConstStringPtr& text) {
    const auto is = [&](const char* name) { return text && text->compareNoCase(JXFString(name)) == 0; };
    for (std::size_t level = 0; level < levelNames.size(); ++level)
        if (is(levelNames[level])) return static_cast<JXFLogLevel>(level);
    if (is("null")) return JXFLogLevel::Inherit;
    throw JXFFatalException(JXFString::make("Unable to create LogLevel from ") + text);
}

JXFStringPtr JXFLogLevelConverter::toString(JXFLogLevel level) {
    const auto index = static_cast<std::size_t>(level);
    if (index >= levelNames.size()) throw JXFFatalException(JXFString::make("Unable to create LogLevel"));
    return JXFString::make(levelNames[index]);
}
