/*
 * Writes log lines to the end of a file and flushes after each. The file is passed in, opened by
 * the constructor, or opened by the first `append` after the "filename" option is set; lines that
 * come before that are dropped. `mutex_` guards the file and both path options. Closing keeps
 * `file_`, so a later `append` does not open the file again.
 */
#include "jxf/Log/JXFLogFileAppender.h"

#include "Log/JXFLogFiles.h"
#include "jxf/Log/JXFLog.h"

namespace {

constinit JXFNamedLogger logger{"JXFLogFileAppender"};

JXFSharedPtr<JXFFile> openAtEnd(const JXFSharedPtr<JXFPath>& path) {
    auto file = jxfOpenLogFile(path, true);
    file->seek(file->getLength());
    return file;
}

}  // namespace

JXFSharedPtr<JXFFile> jxfOpenLogFile(const JXFSharedPtr<JXFPath>& path, bool parseHeader) {
    return jxfMake<JXFFile>(path, JXFFile::ReadWriteNotThroughLink, JXFFile::ReadWrite, JXFFile::Normal, parseHeader);
}

void jxfReportLinkInPlaceOfLogFile(const JXFFile& file) {
    if (file.foundLink())
        JXF_LOG_ERROR(logger, "Not writing the log file %s: a symbolic link is in its place",
                      file.path()->getPath()->c_str());
}

JXFLogFileAppender::JXFLogFileAppender(JXFSharedPtr<JXFFile> file) : file_(std::move(file)) {}

JXFLogFileAppender::JXFLogFileAppender(JXFStringPtr name, const JXFSharedPtr<JXFPath>& path)
    : JXFLogAppender(std::move(name)), file_(openAtEnd(path)) {
    jxfReportLinkInPlaceOfLogFile(*file_);
}

JXFLogFileAppender::~JXFLogFileAppender() { JXFLogFileAppender::close(); }

void JXFLogFileAppender::close() {
    const std::lock_guard lock(mutex_);
    if (file_) file_->close();
}

void JXFLogFileAppender::append(const Line& line) {
    JXFSharedPtr<JXFFile> opened;
    bool hasFile = false;
    {
        const std::lock_guard lock(mutex_);
        // Opening under the lock keeps two threads from both opening the file. `opened` is set
        // only in the call that did so, which then reports a link once the lock is released.
        if (!file_ && filename_) opened = file_ = openAtEnd(jxfMake<JXFPath>(JXFString::make(filepath_), filename_));
        hasFile = file_ != nullptr;
        if (hasFile)
            file_->write(reinterpret_cast<const unsigned char*>(line->data()), static_cast<int>(line->length()));
    }
    if (opened) jxfReportLinkInPlaceOfLogFile(*opened);
    // The appender's own flush, which a subclass may have made its own; it takes the lock again.
    if (hasFile) flush();
}

void JXFLogFileAppender::flush() {
    const std::lock_guard lock(mutex_);
    if (file_) file_->sync();
}

void JXFLogFileAppender::setOption(const JXFStringPtr& key, const JXFStringPtr& value) {
    const std::lock_guard lock(mutex_);
    // Both path options count only until the file is open, since `append` builds the path just
    // when `file_` is null.
    if (isOption(key, "filename"))
        filename_ = JXFString::make(value);
    else if (isOption(key, "filepath"))
        filepath_ = JXFString::make(value);
    else
        JXFLogAppender::setOption(key, value);
}
