#pragma once

#include <cstdint>

#include "jxf/Log/JXFLogLevel.h"

class JXFLogLogger;

/// One log record, stamped with the thread and the time of its construction.
/// The logger and the blob are borrowed: they are valid only while the record is being delivered.
class JXF_API JXFLogEvent : public virtual JXFObject {
public:
    JXFLogEvent();
    JXFLogEvent(JXFLogLogger* logger, JXFLogLevel level, JXFStringPtr message, const char* blobData = nullptr,
                int blobLength = 0, const char* file = nullptr, int line = 0);

    /// The logger's name, or the source file when the record has no logger.
    JXFStringPtr name() const;
    JXFLogLevel level() const { return level_; }
    const JXFStringPtr& message() const { return message_; }
    const char* blobData() const { return blobData_; }
    int blobLength() const { return blobLength_; }
    /// The source file; empty text when none was given.
    JXFStringPtr file() const;
    /// The source line; 0 when none was given.
    unsigned line() const { return line_; }
    std::uint64_t threadID() const { return threadID_; }
    /// Microseconds since 1970-01-01 UTC.
    std::int64_t timeStamp() const { return timeStamp_; }

private:
    // Reuses a record that nobody holds any longer for the next line of its thread.
    friend class JXFLogLogger;

    /// Becomes a new record, as the constructor with these arguments would make it.
    void renew(JXFLogLogger* logger, JXFLogLevel level, JXFStringPtr message, const char* blobData, int blobLength,
               const char* file, int line);

    JXFLogLogger* logger_;
    JXFLogLevel level_;
    JXFStringPtr message_;
    const char* blobData_;
    int blobLength_;
    JXFStringPtr file_;
    unsigned line_;
    std::uint64_t threadID_;
    std::int64_t timeStamp_;
};
