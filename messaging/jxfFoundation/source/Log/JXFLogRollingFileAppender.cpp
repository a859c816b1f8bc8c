#include "jxf/Log/JXFLogRollingFileAppender.h"

#include <algorithm>
#include <utility>

#include "Log/JXFLogFiles.h"

namespace {

constexpr std::uint64_t bytesPerSizeUnit = 1024;

JXFStringPtr baseNameFrom(const JXFConstStringPtr& filename) {
    return filename && !filename->isEmpty() ? JXFString::make(filename) : JXFString::make("JXFLog");
}

JXFStringPtr withLeadingDot(const JXFConstStringPtr& extension) {
    const auto text = JXFString::make(extension);
    const auto dot = JXFString::make(".");
    return text->isEmpty() || text->startsWith(*dot) ? text : dot + text;
}

}  // namespace

JXFLogRollingFileAppender::JXFLogRollingFileAppender() : JXFLogRollingFileAppender(JXFString::make(""), {}, {}, {}) {}

JXFLogRollingFileAppender::JXFLogRollingFileAppender(JXFStringPtr name, const JXFConstStringPtr& filename,
                                                     const JXFConstStringPtr& fileextension,
                                                     const JXFSharedPtr<JXFPath>& filepath, unsigned fileSize,
                                                     std::uint16_t numFiles, const JXFConstStringPtr& fileheader)
    : JXFLogAppender(std::move(name)),
      filepath_(filepath ? filepath->getAbsolutePath() : JXFPath(JXFString::make(".")).getAbsolutePath()),
      filename_(baseNameFrom(filename)),
      fileextension_(withLeadingDot(fileextension)),
      headerLine_(fileheader + JXFString::make("\n")),
      fileSize_(fileSize),
      numFiles_(std::max<std::uint16_t>(numFiles, 1)) {}

void JXFLogRollingFileAppender::setOption(const JXFStringPtr& key, const JXFStringPtr& value) {
    if (isOption(key, "filename"))
        filename_ = JXFString::make(value);
    else
        JXFLogAppender::setOption(key, value);
}

void JXFLogRollingFileAppender::append(const Line& line) {
    JXFSharedPtr<JXFFile> refused;
    {
        const std::lock_guard lock(mutex_);
        getCurrentFile().write(reinterpret_cast<const unsigned char*>(line->data()), static_cast<int>(line->length()));
        bytesWritten_ += line->length();
        flush();
        refused = std::move(firstLinkFound_);
    }
    if (refused) jxfReportLinkInPlaceOfLogFile(*refused);
}

void JXFLogRollingFileAppender::flush() {
    const std::lock_guard lock(mutex_);
    if (currentFile_) currentFile_->sync();
}

void JXFLogRollingFileAppender::close() {
    const std::lock_guard lock(mutex_);
    flush();
    closeFile();
    knownFiles_.clear();
}

JXFFile& JXFLogRollingFileAppender::getCurrentFile() {
    if (currentFile_ && currentFile_->isOpen() && !isFileSizeExceedsLimits()) return *currentFile_;

    closeFile();
    if (currentIndex_ == 0) {
        gatherLogFiles();
        if (!knownFiles_.empty()) currentIndex_ = knownFiles_.rbegin()->index;
    } else {
        updateLogsList();
    }
    cleanOldLogFiles();
    openFile(getNextFileIndex(currentIndex_));
    return *currentFile_;
}

void JXFLogRollingFileAppender::gatherLogFiles() {
    for (unsigned number = 1; number <= numFiles_; ++number) {
        const auto index = static_cast<std::uint16_t>(number);
        if (const auto path = getLogFile(index); path->isFile())
            knownFiles_.insert({path->dateTimeOfLastWrite(), index});
    }
}

void JXFLogRollingFileAppender::updateLogsList() {
    const auto path = getLogFile(currentIndex_);
    if (!path->isFile()) return;
    // File times are coarse and can step back, but the file just closed is the newest whatever they say.
    std::int64_t lastWrite = path->dateTimeOfLastWrite();
    if (!knownFiles_.empty()) lastWrite = std::max(lastWrite, knownFiles_.rbegin()->lastWrite + 1);
    knownFiles_.insert({lastWrite, currentIndex_});
}

void JXFLogRollingFileAppender::cleanOldLogFiles() {
    while (knownFiles_.size() >= numFiles_) {
        getLogFile(knownFiles_.begin()->index)->remove(true);
        knownFiles_.erase(knownFiles_.begin());
    }
}

void JXFLogRollingFileAppender::openFile(std::uint16_t index) {
    // A name with something in its way, a link or a folder or a file that may not be opened, is passed over rather than
    // let swallow the line. Where nothing is in the way, the folder is at fault, as it would be for every other name.
    for (std::uint16_t tried = 0; tried < numFiles_; ++tried, index = getNextFileIndex(index)) {
        currentIndex_ = index;
        std::erase_if(knownFiles_, [index](const KnownFile& known) { return known.index == index; });
        const auto path = getLogFile(index);
        currentFile_ = jxfOpenLogFile(path, false);
        if (currentFile_->isOpen()) break;
        if (currentFile_->foundLink() && !std::exchange(linkReported_, true)) firstLinkFound_ = currentFile_;
        if (!currentFile_->foundLink() && !path->exists()) break;
    }
    currentFile_->setLength(0);
    currentFile_->write(headerLine_);
}

void JXFLogRollingFileAppender::closeFile() {
    bytesWritten_ = 0;
    currentFile_.reset();
}

JXFSharedPtr<JXFPath> JXFLogRollingFileAppender::getLogFile(std::uint16_t index) const {
    return jxfMake<JXFPath>(filepath_, filename_ + JXFString::make(index) + fileextension_);
}

std::uint16_t JXFLogRollingFileAppender::getNextFileIndex(std::uint16_t index) const {
    return index < numFiles_ ? static_cast<std::uint16_t>(index + 1) : 1;
}

bool JXFLogRollingFileAppender::isFileSizeExceedsLimits() const { return bytesWritten_ > fileSize_ * bytesPerSizeUnit; }
