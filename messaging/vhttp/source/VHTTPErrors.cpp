#include "vhttp/VHTTP.h"

namespace {

// Each code is an array of its own, in a read-only section named for the codes. The compiler may give equal
// literals one address, and a program optimised whole (clang's -flto) gives a literal the address of a constant
// array of its text, too, unless the array sits in a section of its own; an error made from the text
// "VHTTP.InvalidState" would then be the code whose text it repeats. The application is handed the texts as `const
// char*`, so they stay where nothing can write them.
[[gnu::section(".rodata.error_codes")]] constexpr char invalidState[] = "VHTTP.InvalidState";
[[gnu::section(".rodata.error_codes")]] constexpr char secureChannelFailure[] = "VHTTP.SecureChannelFailure";

}  // namespace

const void* const VHTTPErrors::InvalidState = invalidState;
const void* const VHTTPErrors::SecureChannelFailure = secureChannelFailure;
