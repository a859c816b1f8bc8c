#pragma once

#include "jxf/Log/JXFLogLayout.h"

/// A destination of log lines. Appenders run on the thread that logs; set them up before lines arrive.
class JXF_API JXFLogAppender : public virtual JXFObject {
public:
    using Line = JXFSharedPtr<const JXFBuffer<char>>;

    virtual void close() = 0;
    /// Writes one formatted line.
    virtual void append(const Line& line) = 0;
    virtual void flush() {}

    /// Formats and appends the record unless it is below this appender's threshold.
    virtual void doAppend(const JXFSharedPtr<const JXFLogEvent>& event);

    virtual JXFStringPtr name() const { return name_; }
    virtual void setName(JXFStringPtr name) { name_ = std::move(name); }

    virtual JXFSharedPtr<JXFLogLayout> layout() const { return layout_; }
    /// The standard layout by default. Without a layout, bare messages are written with no line end.
    virtual void setLayout(JXFSharedPtr<JXFLogLayout> layout) { layout_ = std::move(layout); }

    JXFLogLevel level() const { return level_; }
    virtual void setLevel(JXFLogLevel level) { level_ = level; }

    /// Takes "name", "layout" and "level" in any letter case; throws JXFFatalException for a bad key or level.
    virtual void setOption(const JXFStringPtr& key, const JXFStringPtr& value);

protected:
    JXFLogAppender();
    explicit JXFLogAppender(JXFStringPtr name);

    static bool isOption(const JXFStringPtr& key, const char* option);

private:
    JXFStringPtr name_;
    JXFSharedPtr<JXFLogLayout> layout_;
    JXFLogLevel level_ = JXFLogLevel::All;
};

using IJXFLogAppenderCreator = IJXFCreator<JXFLogAppender>;

/// Makes appenders by class name between jxfInit and jxfDestroy; see JXFFactory for the rules.
class JXF_API JXFLogAppenderFactory {
public:
    JXFLogAppenderFactory() = delete;

    static void registerLogAppenderType(const char* name, IJXFLogAppenderCreator* creator);
    static IJXFLogAppenderCreator* unregisterLogAppenderType(const char* name);
    static JXFSharedPtr<JXFLogAppender> createAppender(const char* name);
    static JXFSharedPtr<JXFLogAppender> createAppender(const std::type_info& type) {
        return createAppender(type.name());
    }

    static void jxfInternalInit();
    static void jxfInternalDestroy(int waitForThreads);
};

/// Gives an appender class with a `className` its place in the factory.
template <class Appender>
class JXFLogAppenderType {
public:
    using JXFLogAppenderCreator = JXFCreator<JXFLogAppender, Appender>;

    static JXFSharedPtr<Appender> createLogAppender() { return jxfMake<Appender>(); }
    static void registerLogAppenderCreator() {
        JXFLogAppenderCreator::registerWith(JXFLogAppenderFactory::registerLogAppenderType);
    }
    static void unregisterLogAppenderCreator() {
        JXFLogAppenderCreator::unregisterWith(JXFLogAppenderFactory::unregisterLogAppenderType);
    }
    static void jxfInternalInit() { registerLogAppenderCreator(); }
    static void jxfInternalDestroy(int) { unregisterLogAppenderCreator(); }
};

/// Writes to the standard error stream, each line up to its first zero byte.
class JXF_API JXFLogConsoleAppender : public virtual JXFLogAppender, public JXFLogAppenderType<JXFLogConsoleAppender> {
public:
    static constexpr const char* className = "JXFLogConsoleAppender";

    JXFLogConsoleAppender() = default;
    explicit JXFLogConsoleAppender(JXFStringPtr name) : JXFLogAppender(std::move(name)) {}

    void close() override {}
    void append(const Line& line) override;
};
