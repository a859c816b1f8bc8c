#pragma once

#include <map>
#include <utility>
#include <vector>

#include "jxf/IO/JXFPath.h"
#include "jxf/Log/JXFLogAppender.h"

/// Receives the statements of a log property file, one handler for each kind.
class JXF_API JXFLogPropertyParseActor : public virtual JXFObject {
public:
    using Text = JXFStringPtr;
    using Names = std::vector<Text>;

    virtual void handleInternalDebug(bool flag) = 0;
    virtual void handleHierarchyThresh(JXFLogLevel level) = 0;
    virtual void handleRootLoggerConfig(JXFLogLevel level, const Names& appenders) = 0;
    /// `level` is null when the line names none.
    virtual void handleLoggerConfig(const Text& logger, const JXFLogLevel* level, const Names& appenders) = 0;
    virtual void handleLoggerAdditivity(const Text& logger, bool additive) = 0;
    virtual void handleAppenderConfig(const Text& appender, const Text& className) = 0;
    virtual void handleAppenderOption(const Text& appender, const Text& option, const Text& value) = 0;
    virtual void handleLayoutConfig(const Text& appender, const Text& className) = 0;
    virtual void handleLayoutOption(const Text& appender, const Text& option, const Text& value) = 0;
};

/// Sets up loggers and appenders from a property file (see docs/logging.md). It remembers its appenders from one
/// file to the next; what it configured stays when it is destroyed.
class JXF_API JXFLogPropertyConfigurator : public virtual JXFLogPropertyParseActor {
public:
    /// Applies the file line by line and then attaches the appenders. Throws JXFException at the first fault;
    /// what was applied until then stays. Call it before other threads log.
    void configure(const JXFSharedPtr<JXFPath>& path);

    void handleInternalDebug(bool) override {}
    void handleHierarchyThresh(JXFLogLevel) override {}
    void handleRootLoggerConfig(JXFLogLevel level, const Names& appenders) override;
    void handleLoggerConfig(const Text& logger, const JXFLogLevel* level, const Names& appenders) override;
    void handleLoggerAdditivity(const Text& logger, bool additive) override;
    void handleAppenderConfig(const Text& appender, const Text& className) override;
    void handleAppenderOption(const Text& appender, const Text& option, const Text& value) override;
    void handleLayoutConfig(const Text& appender, const Text& className) override;
    void handleLayoutOption(const Text&, const Text&, const Text&) override {}

private:
    JXFSharedPtr<JXFLogAppender> getAppender(const Text& name) const;
    void scheduleAppenderAttachment(const Text& logger, const Names& appenders);
    void performAppenderAttachments() const;

    std::map<Text, JXFSharedPtr<JXFLogAppender>, JXFString::less> appenders_;
    std::vector<std::pair<Text, Names>> attachments_;
};
