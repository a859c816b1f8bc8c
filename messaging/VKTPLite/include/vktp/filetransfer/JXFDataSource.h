// The containers behind every HTTP body and transferred file. One run loop uses a source at a time; nothing throws.
#pragma once

#include <map>
#include <string>

#include "jxf/IO/JXFFile.h"
#include "jxf/IO/JXFStream.h"
#include "vktp/VKTPTypes.h"

inline constexpr int DS_OpenFlag_Read = 1;
inline constexpr int DS_OpenFlag_Write = 2;
/// Start empty.
inline constexpr int DS_OpenFlag_Create = 4;
/// Start at the end.
inline constexpr int DS_OpenFlag_Append = 8;
inline constexpr int DS_OpenFlag_Overwrite = DS_OpenFlag_Write | DS_OpenFlag_Create;
inline constexpr int DS_OpenFlag_Appendwrite = DS_OpenFlag_Write | DS_OpenFlag_Append;
/// What others may do with a file meanwhile; Linux lets them anyway.
///@{
inline constexpr int DS_OpenFlag_ShareRead = 0x100;
inline constexpr int DS_OpenFlag_ShareWrite = 0x200;
///@}

/// A closed source reads and writes 0 bytes.
class VKTP_API JXFDataSource : public virtual JXFObject {
public:
    /// What `GetSize` gives when the size is not known, or is 2 GiB or more.
    static constexpr unsigned invalidSize = 0xFFFFFFFF;

    virtual bool Open(int mode) = 0;
    virtual void Close() {}
    bool IsOpen() const { return isOpen_; }

    virtual int Read(char* buffer, int length) = 0;
    /// `length`, or 0 when not all of it could be written.
    virtual int Write(const char* data, int length) = 0;
    virtual bool IsAtEOF() const = 0;
    virtual unsigned GetSize() const = 0;

    virtual int WriteString(const char* text);
    /// In decimal.
    virtual int WriteNumber(int value);

protected:
    bool isOpen_ = false;
};

/// Bytes in memory. They stay when it is closed, and it grows as it is written.
class VKTP_API JXFBufferDataSource : public JXFDataSource {
public:
    /// Empty, with room for that many bytes.
    explicit JXFBufferDataSource(int capacity);
    /// Holds a copy.
    JXFBufferDataSource(const char* data, int length);

    /// Needs the read or the write flag, and then allows both. An open buffer is simply opened again.
    bool Open(int mode) override;
    void Close() override { isOpen_ = false; }
    int Read(char* buffer, int length) override;
    int Write(const char* data, int length) override;
    bool IsAtEOF() const override { return position_ == bytes_.size(); }
    unsigned GetSize() const override { return static_cast<unsigned>(bytes_.size()); }

    /// Valid until the next write.
    virtual const char* GetBuffer() const { return bytes_.data(); }

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

class VKTP_API JXFFileDataSource : public JXFDataSource {
public:
    explicit JXFFileDataSource(JXFStringPtr fileName) { SetFilename(std::move(fileName)); }

    /// Refused while the file is open, and for a pipe or a socket, which could hold the thread. Write access creates a
    /// missing file.
    bool Open(int mode) override;
    void Close() override;
    /// -1 when nothing could be read; from then on the source is at its end.
    int Read(char* buffer, int length) override;
    int Write(const char* data, int length) override;
    bool IsAtEOF() const override { return atEnd_; }
    unsigned GetSize() const override;
    /// Makes `GetSize` give this in place of the file's size, unless it is 0.
    void SetSize(unsigned size) { sizeOverride_ = size; }

    virtual JXFStringPtr GetFilename() const { return fileName_; }
    void SetFilename(JXFStringPtr fileName);
    /// The last component of the file's name.
    virtual JXFStringPtr GetDisplayName() const { return displayName_; }
    /// Whatever the application attaches; each channel that carries the file gets it.
    virtual JXFStringPtr GetToken() const { return token_; }
    void SetToken(JXFStringPtr token) { token_ = std::move(token); }

private:
    JXFSharedPtr<JXFFile> file_;
    unsigned sizeOverride_ = 0;
    bool atEnd_ = false;
    JXFStringPtr fileName_;
    JXFStringPtr displayName_;
    JXFStringPtr token_;
};

/// Swallows every write and never yields a byte.
class VKTP_API JXFNullDataSource : public JXFDataSource {
public:
    bool Open(int) override { return isOpen_ = true; }
    void Close() override { isOpen_ = false; }
    int Read(char*, int) override { return 0; }
    int Write(const char*, int length) override { return length; }
    bool IsAtEOF() const override { return false; }
    unsigned GetSize() const override { return 0; }
};

/// Numbered pairs of sources, by which a JXFHTTPClient knows where a request's response goes.
class VKTP_API JXFDataSourceCache : public virtual JXFObject {
public:
    /// The pair's key; the first is 1.
    unsigned InsertNewSourceAndTarget(JXFSharedPtr<JXFDataSource> source, JXFSharedPtr<JXFDataSource> target);
    /// An empty pointer for an unknown key.
    ///@{
    JXFSharedPtr<JXFDataSource> GetSource(unsigned key) const { return entry(key).source; }
    JXFSharedPtr<JXFDataSource> GetTarget(unsigned key) const { return entry(key).target; }
    ///@}
    void RemoveDataSource(unsigned key) { entries_.erase(key); }

private:
    struct Entry {
        JXFSharedPtr<JXFDataSource> source;
        JXFSharedPtr<JXFDataSource> target;
    };

    Entry entry(unsigned key) const;

    unsigned lastKey_ = 0;
    std::map<unsigned, Entry> entries_;
};

/// A source as a stream. Its owner opens and closes the source. A write that the source does not take is an error,
/// and so is one that would take the stream past `largest` (unless that is 0).
class VKTP_API VKTPDataSourceStream : public JXFStream {
public:
    explicit VKTPDataSourceStream(JXFSharedPtr<JXFDataSource> source, unsigned largest = 0)
        : source_(std::move(source)), largest_(largest) {}

    /// Whether it has taken fewer bytes than `largest`.
    bool endsShort() const { return static_cast<unsigned>(writePos_) < largest_; }

protected:
    int readPositionImpl(JXFError&) override { return readPos_; }
    int readImpl(void* buffer, unsigned length, JXFError& error) override;
    int lengthImpl(JXFError& error) override;
    int writePositionImpl(JXFError&) override { return writePos_; }
    int writeImpl(const void* data, unsigned length, JXFError& error) override;
    void flushImpl(JXFError&) override {}

private:
    bool hasSource(JXFError& error) const;

    JXFSharedPtr<JXFDataSource> source_;
    const unsigned largest_;
};
