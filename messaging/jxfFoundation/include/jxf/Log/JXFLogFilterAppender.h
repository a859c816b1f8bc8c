#pragma once

#include <mutex>
#include <vector>

#include "jxf/Log/JXFLogAppender.h"

/// Passes lines on to another appender by what they contain. Patterns are plain, case-sensitive text.
/// The filter's own threshold and layout make the line; the target's are not used.
class JXF_API JXFLogFilterAppender : public virtual JXFLogAppender, public JXFLogAppenderType<JXFLogFilterAppender> {
public:
    static constexpr const char* className = "JXFLogFilterAppender";

    void setAppender(JXFSharedPtr<JXFLogAppender> target);
    /// Once there is an inclusion pattern, only lines that hold one of them pass.
    void addInclusionPattern(const JXFConstStringPtr& pattern);
    /// Lines that hold an exclusion pattern never pass.
    void addExclusionPattern(const JXFConstStringPtr& pattern);

    void close() override;
    void append(const Line& line) override;
    void doAppend(const JXFSharedPtr<const JXFLogEvent>& event) override;
    /// Also takes "inclusionPattern" and "exclusionPattern".
    void setOption(const JXFStringPtr& key, const JXFStringPtr& value) override;

private:
    std::recursive_mutex mutex_;
    JXFSharedPtr<JXFLogAppender> target_;
    std::vector<JXFConstStringPtr> inclusionPatterns_;
    std::vector<JXFConstStringPtr> exclusionPatterns_;
};
