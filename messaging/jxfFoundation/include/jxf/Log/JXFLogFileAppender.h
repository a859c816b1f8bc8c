#pragma once

#include <mutex>

#include "jxf/IO/JXFFile.h"
#include "jxf/Log/JXFLogAppender.h"

/// Adds lines to the end of one file. Lines that cannot be written, and all lines after `close`, are dropped; so are
/// all lines when a symbolic link is in the file's place.
class JXF_API JXFLogFileAppender : public virtual JXFLogAppender, public JXFLogAppenderType<JXFLogFileAppender> {
public:
    static constexpr const char* className = "JXFLogFileAppender";

    /// Opens the file that the options name when the first line arrives.
    JXFLogFileAppender() = default;
    /// Writes to `file` from its present position.
    explicit JXFLogFileAppender(JXFSharedPtr<JXFFile> file);
    /// Opens `path` at once, creating it and its directory when they are missing.
    JXFLogFileAppender(JXFStringPtr name, const JXFSharedPtr<JXFPath>& path);
    ~JXFLogFileAppender() override;

    void close() override;
    void append(const Line& line) override;
    void flush() override;
    /// Also takes "filename" and "filepath" (the directory; the current one by default).
    void setOption(const JXFStringPtr& key, const JXFStringPtr& value) override;

private:
    // Serialises the threads that log through this appender; nothing under it comes back to the appender.
    std::mutex mutex_;
    JXFSharedPtr<JXFFile> file_;
    JXFStringPtr filename_;
    JXFStringPtr filepath_;
};
