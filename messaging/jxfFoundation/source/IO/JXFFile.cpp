/*
 * Wraps a file descriptor that the constructor opens and the destructor closes; reads, writes and
 * seeks share the kernel's file offset. After the open the descriptor's type is checked, and on
 * request the first bytes are matched against known byte order marks, which sets the encoding and
 * moves past the mark. Reads and writes of data go ahead only with a usable encoding. A failed
 * open throws nothing here: on a file that is not open the methods return 0 or false.
 */
#include "jxf/IO/JXFFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "IO/JXFFileSystem.h"

namespace {

using namespace std::string_view_literals;

// The marks need `sv` literals, whose length counts zero bytes. Made from a plain character
// pointer, the big-endian UTF-32 mark would be empty and match every file.
struct ByteOrderMark {
    std::string_view bytes;
    JXFFile::FileEncoding encoding;
};

// Longest first: some marks begin with another.
constexpr ByteOrderMark byteOrderMarks[] = {
    {"+/v8-"sv, JXFFile::EncodingUTF7},
    {"\x00\x00\xFE\xFF"sv, JXFFile::EncodingUTF32BE},
    {"\xFF\xFE\x00\x00"sv, JXFFile::EncodingUTF32LE},
    {"+/v8"sv, JXFFile::EncodingUTF7},
    {"+/v9"sv, JXFFile::EncodingUTF7},
    {"+/v+"sv, JXFFile::EncodingUTF7},
    {"+/v/"sv, JXFFile::EncodingUTF7},
    {"\xDD\x73\x66\x73"sv, JXFFile::EncodingUTFEBCDIC},
    {"\xEF\xBB\xBF"sv, JXFFile::EncodingUTF8},
    {"\x0E\xFE\xFF"sv, JXFFile::EncodingSCSU},
    {"\xFB\xEE\x28"sv, JXFFile::EncodingBOCU1},
    {"\xFE\xFF"sv, JXFFile::EncodingUTF16BE},
    {"\xFF\xFE"sv, JXFFile::EncodingUTF16LE},
};

int openFlagsFor(JXFFile::FileAccess access) {
    // Without a wait, so that what is in the file's place can be known before anything waits on it.
    const int link = ((access & JXFFile::NotThroughLink) != 0 ? O_NOFOLLOW : 0) |
                     ((access & JXFFile::NotAPipeOrSocket) != 0 ? O_NONBLOCK : 0);
    if ((access & JXFFile::Write) == 0) return O_RDONLY | link;
    // Creates a missing file but keeps the content of an existing one, as there is no `O_TRUNC`;
    // shortening is left to `setLength`.
    return O_CREAT | link | ((access & JXFFile::Read) != 0 ? O_RDWR : O_WRONLY);
}

/// The file's own descriptor is asked, since another could take the name's place between a look and the open.
bool isRefused(const struct stat& status, JXFFile::FileAccess access) {
    const bool couldHold = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
    return S_ISDIR(status.st_mode) || ((access & JXFFile::NotAPipeOrSocket) != 0 && couldHold);
}

}  // namespace

JXFFile::JXFFile(const JXFSharedPtr<const JXFPath>& path, FileAccess access, FileAccess, FileAttrib attrib,
                 bool parseHeader)
    : path_(jxfMake<JXFPath>(path)), access_(access) {
    open(attrib);
    if (parseHeader) parseEncodingHeader();
}

JXFFile::~JXFFile() { close(); }

void JXFFile::open(FileAttrib attrib) {
    // `O_CREAT` makes the file but not the directories above it.
    if ((access_ & Write) != 0) JXFPath(path_->getParent()).createDirectory();
    descriptor_ = jxfRetryOnSignal(
        [&] { return ::open(path_->getPath()->c_str(), openFlagsFor(access_) | O_CLOEXEC, DEFFILEMODE); });
    // Must follow the open directly, before another call changes `errno`. The flag is tested as
    // well, since without it `ELOOP` means too many links along the path.
    foundLink_ = !isOpen() && errno == ELOOP && (access_ & NotThroughLink) != 0;

    struct stat status {};
    if (isOpen() && fstat(descriptor_, &status) == 0 && isRefused(status, access_)) close();
    if (isOpen() && (access_ & NotAPipeOrSocket) != 0)
        fcntl(descriptor_, F_SETFL, fcntl(descriptor_, F_GETFL) & ~O_NONBLOCK);  // a device's reads wait as before
    if (isOpen() && attrib != Normal) {
        posix_fadvise(descriptor_, 0, 0, attrib == Sequential ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
    }
}

void JXFFile::parseEncodingHeader() {
    // Also the answer for a file that is not open, cannot be read or has no mark.
    encoding_ = EncodingUTF8;
    if (!isOpen() || (access_ & Read) == 0) return;

    // The first mark is the longest, so its five bytes are room enough for each of the others.
    char header[byteOrderMarks[0].bytes.size()];
    // `pread` leaves the file offset at 0, so a file without a mark is read from its first byte. A
    // file holding just FF FE gives a count of 2, fails the four-byte UTF-32 mark, matches UTF-16
    // little-endian and is then read from byte 2.
    const ssize_t count = jxfRetryOnSignal([&] { return pread(descriptor_, header, sizeof header, 0); });
    if (count <= 0) return;
    for (const ByteOrderMark& mark : byteOrderMarks) {
        if (!std::string_view(header, static_cast<std::size_t>(count)).starts_with(mark.bytes)) continue;
        encoding_ = mark.encoding;
        bomLength_ = static_cast<unsigned>(mark.bytes.size());
        seek(bomLength_);
        return;
    }
}

void JXFFile::close() {
    // The member is set to -1 as the descriptor is closed, so a second call, such as the
    // destructor's, does nothing.
    if (isOpen()) ::close(std::exchange(descriptor_, -1));
}

int JXFFile::read(void* buffer, int count) {
    if (!isOpen() || !buffer || count <= 0) return 0;
    if ((access_ & Read) == 0 || !hasUsableEncoding()) return -1;
    const ssize_t got = jxfRetryOnSignal([&] { return ::read(descriptor_, buffer, static_cast<std::size_t>(count)); });
    // The end of the file gives -1 just as an error does; 0 is kept for a closed file or an empty
    // request. A positive result may be less than `count`.
    return got > 0 ? static_cast<int>(got) : -1;
}

int JXFFile::read(const JXFSharedPtr<JXFBuffer<char>>& into) {
    constexpr int blockSize = 4096;
    char block[blockSize];
    int total = 0;
    // Stops while one more block still fits in an `int`, so that the total cannot overflow. An
    // error midway also ends the loop, and the bytes appended so far are reported.
    while (into && total <= std::numeric_limits<int>::max() - blockSize) {
        const int count = read(block, blockSize);
        if (count <= 0 || into->append(block, static_cast<std::size_t>(count)) == 0) break;
        total += count;
    }
    return total;
}

int JXFFile::read(const JXFStringPtr& into) {
    if (!into) return 0;
    // Decoded in one piece, since a character may span two blocks.
    const auto bytes = jxfMake<JXFBuffer<char>>();
    const int total = read(bytes);
    into->append(JXFString::make(bytes->view()));
    // Counts the bytes read, not the characters appended.
    return total;
}

int JXFFile::write(const void* data, int count) {
    if (!isOpen() || !data || count <= 0 || (access_ & Write) == 0) return 0;
    if (!hasUsableEncoding()) return -1;
    // The result is a status, not a length: 1 when everything was written, 0 when not.
    return JXFFileSystem::writeAll(descriptor_, data, static_cast<std::size_t>(count)) ? 1 : 0;
}

int JXFFile::write(const JXFConstStringPtr& text) {
    return text ? write(text->c_str(), static_cast<int>(text->view().size())) : 0;
}

bool JXFFile::seek(std::uint64_t offset) {
    // Offsets count from the start of the file, mark included: 0 leads back to the mark, not to
    // the text after it.
    return isOpen() && lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::uint64_t JXFFile::position() const {
    if (!isOpen()) return 0;
    const off_t offset = lseek(descriptor_, 0, SEEK_CUR);
    // An open descriptor that cannot seek gives `unknownOffset`, which tells it apart from the 0
    // of a closed file.
    return offset >= 0 ? static_cast<std::uint64_t>(offset) : unknownOffset;
}

std::uint64_t JXFFile::getLength() const {
    if (!isOpen()) return 0;
    struct stat status {};
    return fstat(descriptor_, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : unknownOffset;
}

bool JXFFile::setLength(std::uint64_t length) {
    // The seek comes first and leaves the offset at the new end: after `setLength(100)` the next
    // write begins at byte 100. Growing a file fills the gap with zero bytes.
    return (access_ & Write) != 0 && seek(length) &&
           jxfRetryOnSignal([&] { return ftruncate(descriptor_, static_cast<off_t>(length)); }) == 0;
}
