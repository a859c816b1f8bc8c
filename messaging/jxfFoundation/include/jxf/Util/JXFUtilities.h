#pragma once

#include "jxf/JXFBuffer.h"
#include "jxf/JXFError.h"
#include "jxf/JXFString.h"

// Small helpers that any thread may call.

class JXF_API JXFUUID {
public:
    /// A new random UUID as 8-4-4-4-12 lower-case digits; an empty pointer when `error` is already set.
    static JXFStringPtr generate(JXFError& error);

    JXFUUID() = delete;
};

class JXF_API JXFHexDump {
public:
    /// A line break, then lines of sixteen bytes with their offset, their hexadecimal values and their text.
    static JXFSharedPtr<JXFBuffer<char>> toText(const unsigned char* data, unsigned length);

    JXFHexDump() = delete;
};

class JXF_API JXFPseudoRandom {
public:
    static constexpr int maximum = 32767;

    /// A number from 0 to `maximum`, in a sequence that differs from process to process. Not fit for secrets.
    static int rand();

    JXFPseudoRandom() = delete;
};

/// Single key presses on standard input, without waiting for a whole line.
class JXF_API JXFKeyboardInput : public virtual JXFObject {
public:
    /// True when `getch` would not block.
    bool hit();
    /// The next character, which a terminal echoes; 0 at the end of the input.
    char getch();

    // The terminal's mode is changed only inside `hit` and `getch`, which leaves nothing for these to do.
    void initialize() {}
    void deinitialize() {}
    void newset() {}
    void oldset() {}
    void reset() {}
};

/// The base for an application's two-way conversions between objects.
class JXF_API JXFConverter : public virtual JXFObject {
public:
    virtual JXFSharedPtr<JXFObject> convert(JXFSharedPtr<const JXFObject> value, JXFError& error) = 0;
    virtual JXFSharedPtr<JXFObject> convertBack(JXFSharedPtr<const JXFObject> value, JXFError& error) = 0;

protected:
    JXFConverter() = default;
};
