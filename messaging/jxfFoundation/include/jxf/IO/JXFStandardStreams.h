#pragma once

#include <string_view>

#include "jxf/IO/JXFFile.h"
#include "jxf/IO/JXFStream.h"

// The first three post `ReadEvent` from their constructors, and again after each read that may not be the last.

/// Standard input, one byte per read and blocking, and standard output.
class JXF_API JXFConsoleStream : public JXFStream {
public:
    JXFConsoleStream();

protected:
    int readImpl(void* buffer, unsigned length, JXFError& error) override;
    int writeImpl(const void* data, unsigned length, JXFError& error) override;

private:
    bool endOfInput_ = false;
};

/// Reads a file. One that is not open ends at once, and a length of 2 GiB or more gives
/// `FND_commonArithmeticOverflow`.
class JXF_API JXFFileStream : public JXFStream {
public:
    explicit JXFFileStream(JXFSharedPtr<JXFFile> file);

protected:
    int readImpl(void* buffer, unsigned length, JXFError& error) override;
    int lengthImpl(JXFError& error) override;

private:
    JXFSharedPtr<JXFFile> file_;
};

/// Reads a zero-terminated text, which the caller keeps alive and unchanged.
class JXF_API JXFStringStream : public JXFStream {
public:
    explicit JXFStringStream(const char* text);

protected:
    int readPositionImpl(JXFError& error) override;
    void readSeekImpl(JXFOrigin_ origin, int offset, JXFError& error) override;
    int readImpl(void* buffer, unsigned length, JXFError& error) override;
    int lengthImpl(JXFError& error) override;

private:
    int textLength() const { return static_cast<int>(text_.size()); }

    std::string_view text_;
};

class JXF_API JXFStreamPair {
public:
    /// Makes two streams of which each reads what the other writes. A write is never refused for its size. Once one
    /// end is gone, the other reads what is left and then gives -1 for reads and writes.
    static void pair(JXFSharedPtr<JXFStream>& first, JXFSharedPtr<JXFStream>& second);

    JXFStreamPair() = delete;
};
