// The lines of a log property file, each parsed on its own as the configurator does. A line that names an unknown
// level throws, as the configurator documents.

#include "Log/JXFLogPropertyParser.h"
#include "fuzz.h"
#include "jxf/JXFException.h"

namespace {

/// Takes every statement and does nothing with it, so that no appender opens a file.
struct ignoring_actor : JXFLogPropertyParseActor {
    void handleInternalDebug(bool) override {}
    void handleHierarchyThresh(JXFLogLevel) override {}
    void handleRootLoggerConfig(JXFLogLevel, const Names&) override {}
    void handleLoggerConfig(const Text&, const JXFLogLevel*, const Names&) override {}
    void handleLoggerAdditivity(const Text&, bool) override {}
    void handleAppenderConfig(const Text&, const Text&) override {}
    void handleAppenderOption(const Text&, const Text&, const Text&) override {}
    void handleLayoutConfig(const Text&, const Text&) override {}
    void handleLayoutOption(const Text&, const Text&, const Text&) override {}
};

}  // namespace

void fuzz(std::string_view input) {
    ignoring_actor actor;
    JXFLogPropertyParser parser("jxflog", actor);
    while (!input.empty()) {
        const std::string_view line = take_until(input, '\n');
        try {
            parser.parse(line);
        } catch (const JXFException&) {
        }
    }
}
