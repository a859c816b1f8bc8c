#pragma once

#include <compare>
#include <cstdint>
#include <mutex>
#include <set>

#include "jxf/IO/JXFFile.h"
#include "jxf/Log/JXFLogAppender.h"

/// Writes into a ring of numbered files (client1.log, client2.log, ...), moving on when a file is over its size and
/// deleting the oldest. A new run continues after the newest file of the previous one. A name that has a symbolic link,
/// a folder or a file that cannot be opened in its place is passed over, and what is there left alone.
class JXF_API JXFLogRollingFileAppender : public virtual JXFLogAppender,
                                          public JXFLogAppenderType<JXFLogRollingFileAppender> {
public:
    static constexpr const char* className = "JXFLogRollingFileAppender";
    static constexpr unsigned defaultFileSize = 1024;
    static constexpr std::uint16_t defaultNumFiles = 10;

    /// Writes to the current directory, under the base name of the "filename" option.
    JXFLogRollingFileAppender();
    /// `fileSize` is in units of 1024 bytes; a ring has at least one file; `fileheader` is each file's first line.
    JXFLogRollingFileAppender(JXFStringPtr name, const JXFConstStringPtr& filename,
                              const JXFConstStringPtr& fileextension, const JXFSharedPtr<JXFPath>& filepath,
                              unsigned fileSize = defaultFileSize, std::uint16_t numFiles = defaultNumFiles,
                              const JXFConstStringPtr& fileheader = {});

    /// A later line continues with the next file of the ring.
    void close() override;
    void flush() override;
    /// Also takes "filename".
    void setOption(const JXFStringPtr& key, const JXFStringPtr& value) override;

protected:
    void append(const Line& line) override;

private:
    struct KnownFile {
        std::int64_t lastWrite;
        std::uint16_t index;
        auto operator<=>(const KnownFile&) const = default;
    };

    JXFFile& getCurrentFile();
    void gatherLogFiles();
    void updateLogsList();
    void cleanOldLogFiles();
    void openFile(std::uint16_t index);
    void closeFile();
    JXFSharedPtr<JXFPath> getLogFile(std::uint16_t index) const;
    std::uint16_t getNextFileIndex(std::uint16_t index) const;
    bool isFileSizeExceedsLimits() const;

    JXFStringPtr filepath_;
    JXFStringPtr filename_;
    JXFStringPtr fileextension_;
    JXFStringPtr headerLine_;
    unsigned fileSize_;
    std::uint16_t numFiles_;

    std::recursive_mutex mutex_;
    std::uint16_t currentIndex_ = 0;  // 0 until the first line
    std::uint64_t bytesWritten_ = 0;
    std::set<KnownFile> knownFiles_;  // the ring's closed files, oldest first
    JXFSharedPtr<JXFFile> currentFile_;
    // A link in place of a file is logged once, when the appender's lock is no longer held.
    bool linkReported_ = false;
    JXFSharedPtr<JXFFile> firstLinkFound_;
};
