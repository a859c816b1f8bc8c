#include "jxf/Log/JXFLogFileAppender.h"

namespace {

JXFSharedPtr<JXFFile> openAtEnd(const JXFSharedPtr<JXFPath>& path) {
    auto file = jxfMake<JXFFile>(path, JXFFile::ReadWrite, JXFFile::ReadWrite, JXFFile::Normal);
    file->seek(file->getLength());
    return file;
}

}  // namespace

JXFLogFileAppender::JXFLogFileAppender(JXFSharedPtr<JXFFile> file) : file_(std::move(file)) {}

JXFLogFileAppender::JXFLogFileAppender(JXFStringPtr name, const JXFSharedPtr<JXFPath>& path)
    : JXFLogAppender(std::move(name)), file_(openAtEnd(path)) {}

JXFLogFileAppender::~JXFLogFileAppender() { JXFLogFileAppender::close(); }

void JXFLogFileAppender::close() {
    const std::lock_guard lock(mutex_);
    if (file_) file_->close();
}

void JXFLogFileAppender::append(const Line& line) {
    {
        const std::lock_guard lock(mutex_);
        if (!file_ && filename_) file_ = openAtEnd(jxfMake<JXFPath>(JXFString::make(filepath_), filename_));
        if (!file_) return;
        file_->write(reinterpret_cast<const unsigned char*>(line->data()), static_cast<int>(line->length()));
    }
    // The appender's own flush, which a subclass may have made its own; it takes the lock again.
    flush();
}

void JXFLogFileAppender::flush() {
    const std::lock_guard lock(mutex_);
    if (file_) file_->sync();
}

void JXFLogFileAppender::setOption(const JXFStringPtr& key, const JXFStringPtr& value) {
    const std::lock_guard lock(mutex_);
    if (isOption(key, "filename"))
        filename_ = JXFString::make(value);
    else if (isOption(key, "filepath"))
        filepath_ = JXFString::make(value);
    else
        JXFLogAppender::setOption(key, value);
}
