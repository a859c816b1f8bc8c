#pragma once

#include "jxf/JXFBuffer.h"
#include "jxf/JXFError.h"

/// Base64 in three alphabets. Any thread. The result is always a buffer, whose data is null while it is empty.
class JXF_API JXFBase64 {
public:
    enum Alphabet : int {
        Standard,      ///< "+" and "/", padded with "=", CR LF after every 64 characters (also at the very end)
        URLSafe,       ///< "-" and "_", otherwise as `Standard`
        DotUnderscore  ///< "." and "_", padded with "-", no line breaks
    };

    static JXFSharedPtr<JXFBuffer<char>> encode(const unsigned char* data, unsigned length, Alphabet alphabet,
                                                JXFError& error);

    /// Skips line breaks and stops after a padded group. On `FND_commonIllegalBase64CharInInput` and
    /// `FND_commonTruncatedBase64Input` the result holds the bytes of the groups before the fault.
    static JXFSharedPtr<JXFBuffer<unsigned char>> decode(const char* text, Alphabet alphabet, JXFError& error);

    JXFBase64() = delete;
};
