#include "vktp/filetransfer/JXFDataSource.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int largestSize = std::numeric_limits<int>::max();

JXFFile::FileAccess accessOf(int mode, int readFlag, int writeFlag) {
    return static_cast<JXFFile::FileAccess>((mode & readFlag ? JXFFile::Read : 0) |
                                            (mode & writeFlag ? JXFFile::Write : 0));
}

/// Sizes of 2 GiB and more are not known.
unsigned sizeOf(std::uint64_t length) {
    return length <= largestSize ? static_cast<unsigned>(length) : JXFDataSource::invalidSize;
}

/// How much of `length` may still move before a position overflows.
int roomBehind(int position, unsigned length) {
    return static_cast<int>(std::min(length, static_cast<unsigned>(largestSize - position)));
}

}  // namespace

int JXFDataSource::WriteString(const char* text) {
    return text && *text ? Write(text, static_cast<int>(std::strlen(text))) : 0;
}

int JXFDataSource::WriteNumber(int value) { return JXFDataSource::WriteString(std::to_string(value).c_str()); }

JXFBufferDataSource::JXFBufferDataSource(int capacity) {
    bytes_.reserve(static_cast<std::size_t>(std::max(capacity, 0)));
}

JXFBufferDataSource::JXFBufferDataSource(const char* data, int length) {
    if (data && length > 0) bytes_.assign(data, static_cast<std::size_t>(length));
}

bool JXFBufferDataSource::Open(int mode) {
    if (!(mode & (DS_OpenFlag_Read | DS_OpenFlag_Write))) return false;
    if (mode & DS_OpenFlag_Create) bytes_.clear();
    position_ = mode & DS_OpenFlag_Append ? bytes_.size() : 0;
    return isOpen_ = true;
}

int JXFBufferDataSource::Read(char* buffer, int length) {
    if (!isOpen_ || length <= 0) return 0;
    const std::size_t count = bytes_.copy(buffer, static_cast<std::size_t>(length), position_);
    position_ += count;
    return static_cast<int>(count);
}

int JXFBufferDataSource::Write(const char* data, int length) {
    if (!isOpen_ || length <= 0 || length > largestSize - static_cast<int>(position_)) return 0;
    const auto count = static_cast<std::size_t>(length);
    try {
        bytes_.replace(position_, count, data, count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    position_ += count;
    return length;
}

void JXFFileDataSource::SetFilename(JXFStringPtr fileName) {
    fileName_ = std::move(fileName);
    displayName_ = JXFPath(JXFString::make(fileName_)).getName();
}

bool JXFFileDataSource::Open(int mode) {
    if (isOpen_ || !(mode & (DS_OpenFlag_Read | DS_OpenFlag_Write))) return false;
    // A pipe or a socket would hold the thread for as long as nobody is at its other end.
    const auto access = static_cast<JXFFile::FileAccess>(accessOf(mode, DS_OpenFlag_Read, DS_OpenFlag_Write) |
                                                         JXFFile::NotAPipeOrSocket);
    const auto file =
        jxfMake<JXFBinaryFile>(jxfMake<JXFPath>(JXFString::make(fileName_)), access,
                               accessOf(mode, DS_OpenFlag_ShareRead, DS_OpenFlag_ShareWrite), JXFFile::Normal);
    if (!file->isOpen()) return false;

    const bool startEmpty = (mode & DS_OpenFlag_Overwrite) == DS_OpenFlag_Overwrite;
    if (startEmpty && file->getLength() != 0 && !file->setLength(0)) return false;
    if ((mode & DS_OpenFlag_Append) && !file->seek(file->getLength())) return false;
    file_ = file;
    atEnd_ = false;
    return isOpen_ = true;
}

void JXFFileDataSource::Close() {
    file_.reset();
    isOpen_ = atEnd_ = false;
}

int JXFFileDataSource::Read(char* buffer, int length) {
    const int count = file_ ? file_->read(buffer, length) : 0;
    if (count < 0) atEnd_ = true;
    return count;
}

int JXFFileDataSource::Write(const char* data, int length) {
    return file_ && length > 0 && file_->write(data, length) == 1 ? length : 0;
}

unsigned JXFFileDataSource::GetSize() const {
    if (sizeOverride_ != 0) return sizeOverride_;
    if (file_) return sizeOf(file_->getLength());
    if (!fileName_ || fileName_->isEmpty()) return invalidSize;
    // A missing file would pass for an empty one.
    const JXFPath path(fileName_);
    return path.exists() ? sizeOf(path.getSize()) : invalidSize;
}

unsigned JXFDataSourceCache::InsertNewSourceAndTarget(JXFSharedPtr<JXFDataSource> source,
                                                      JXFSharedPtr<JXFDataSource> target) {
    entries_[++lastKey_] = {std::move(source), std::move(target)};
    return lastKey_;
}

JXFDataSourceCache::Entry JXFDataSourceCache::entry(unsigned key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? Entry() : found->second;
}

bool VKTPDataSourceStream::hasSource(JXFError& error) const {
    if (!source_) error = JXFCommonErrors::FND_commonInvalidParameter;
    return static_cast<bool>(source_);
}

int VKTPDataSourceStream::readImpl(void* buffer, unsigned length, JXFError& error) {
    if (!hasSource(error) || source_->IsAtEOF()) return -1;
    const int count = source_->Read(static_cast<char*>(buffer), roomBehind(readPos_, length));
    // A closed source yields nothing for ever, and would be asked again after each announcement.
    if (count < 0 ? !source_->IsAtEOF() : count == 0 && !source_->IsOpen())
        error = JXFCommonErrors::FND_streamReadError;
    if (count < 0 || error.failed()) return -1;
    readPos_ += count;
    postEvent(ReadEvent);
    return count;
}

int VKTPDataSourceStream::lengthImpl(JXFError& error) {
    return hasSource(error) ? static_cast<int>(source_->GetSize()) : -1;
}

int VKTPDataSourceStream::writeImpl(const void* data, unsigned length, JXFError& error) {
    if (!hasSource(error)) return -1;
    if (length == 0) return 0;
    if (largest_ > 0 && length > largest_ - std::min(largest_, static_cast<unsigned>(writePos_))) {
        error = JXFCommonErrors::FND_streamWriteError;
        return -1;
    }
    const int count = source_->Write(static_cast<const char*>(data), roomBehind(writePos_, length));
    if (count < 0 || static_cast<unsigned>(count) != length) {
        error = JXFCommonErrors::FND_streamWriteError;
        return -1;
    }
    writePos_ += count;
    postEvent(WriteEvent);
    return count;
}
