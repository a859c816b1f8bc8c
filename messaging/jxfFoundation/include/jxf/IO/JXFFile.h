#pragma once

#include <cstdint>

#include "jxf/IO/JXFPath.h"
#include "jxf/JXFBuffer.h"

/// An open file. One thread at a time; nothing throws.
///
/// A file that could not be opened is a valid object that is not open, and every operation on it gives 0.
class JXF_API JXFFile : public virtual JXFObject {
public:
    /// `NotThroughLink` leaves the file closed when a symbolic link is in its place, for a file that others could plant
    /// a link for, such as a log. `NotAPipeOrSocket` leaves it closed when a pipe or a socket is there, which would
    /// hold the thread at the open, or at a read or a write, for as long as nobody is at its other end.
    enum FileAccess {
        Read = 1,
        Write = 2,
        ReadWrite = Read | Write,
        NotThroughLink = 4,
        ReadWriteNotThroughLink = ReadWrite | NotThroughLink,
        NotAPipeOrSocket = 8,
    };
    /// How the file will be read; a hint for the system's cache.
    enum FileAttrib { Normal, Sequential, RandomAccess };
    enum FileEncoding {
        EncodingNone,
        EncodingUTF8,
        EncodingUTF16BE,
        EncodingUTF16LE,
        EncodingUTF32BE,
        EncodingUTF32LE,
        EncodingSCSU,
        EncodingUTF7,
        EncodingUTFEBCDIC,
        EncodingBOCU1,
    };

    /// What `position` and `getLength` give when the system fails.
    static constexpr std::uint64_t unknownOffset = ~std::uint64_t{0};

    /// Opens the file at its start. `Write` creates it and its directories when they are missing, and never shortens
    /// it. `share` has no effect on this platform. With `parseHeader`, a byte-order mark is recognised and skipped.
    JXFFile(const JXFSharedPtr<const JXFPath>& path, FileAccess access, FileAccess share, FileAttrib attrib,
            bool parseHeader = true);
    ~JXFFile() override;
    JXFFile(const JXFFile&) = delete;
    JXFFile& operator=(const JXFFile&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    /// True when the file is closed because of `NotThroughLink`.
    bool foundLink() const { return foundLink_; }
    void close();
    /// Has nothing to do: writes are not buffered in the process.
    void sync() {}

    JXFSharedPtr<JXFPath> path() const { return path_; }
    /// `EncodingUTF8` also when the header was parsed and there is no mark. Only that and `EncodingNone` can be read
    /// and written.
    FileEncoding encoding() const { return encoding_; }
    unsigned bomLength() const { return bomLength_; }

    /// The number of bytes read, or -1 at the end of the file and when it cannot be read.
    int read(void* buffer, int count);
    /// Appends the rest of the file and returns the number of its bytes.
    int read(const JXFSharedPtr<JXFBuffer<char>>& into);
    int read(const JXFStringPtr& into);

    /// 1 (not a count) when everything was written, -1 for an unsupported encoding, else 0.
    int write(const void* data, int count);
    /// Writes the text as UTF-8, without a mark.
    int write(const JXFConstStringPtr& text);

    bool seek(std::uint64_t offset);
    std::uint64_t position() const;
    std::uint64_t getLength() const;
    /// Shortens or extends the file and moves to its new end.
    bool setLength(std::uint64_t length);

private:
    void open(FileAttrib attrib);
    void parseEncodingHeader();
    bool hasUsableEncoding() const { return encoding_ == EncodingNone || encoding_ == EncodingUTF8; }

    JXFSharedPtr<JXFPath> path_;
    FileAccess access_;
    int descriptor_ = -1;
    bool foundLink_ = false;
    FileEncoding encoding_ = EncodingNone;
    unsigned bomLength_ = 0;
};

/// A file whose first bytes are content like any other.
class JXF_API JXFBinaryFile : public JXFFile {
public:
    JXFBinaryFile(const JXFSharedPtr<const JXFPath>& path, FileAccess access, FileAccess share, FileAttrib attrib)
        : JXFFile(path, access, share, attrib, false) {}
};

/// A file that may start with a byte-order mark.
class JXF_API JXFTextFile : public JXFFile {
public:
    JXFTextFile(const JXFSharedPtr<const JXFPath>& path, FileAccess access, FileAccess share, FileAttrib attrib)
        : JXFFile(path, access, share, attrib, true) {}
};
