#pragma once

/// Marks what libJXFFoundation exports; everything else in it is hidden.
#define JXF_API __attribute__((visibility("default")))

/// Lets the compiler check a printf-style call. Positions count from 1, and `this` is a member's first argument.
#define JXF_PRINTF(formatPosition, firstArgumentPosition) \
    __attribute__((format(printf, formatPosition, firstArgumentPosition)))
