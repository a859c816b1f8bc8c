#include "vhttp/VHTTP.h"

namespace {

// Each code is an array of its own, and a writable one, which nothing writes. The compiler may give equal literals
// one address, and a program optimised whole (clang's -flto) gives a literal the address of a constant array of
// its text, too; an error made from the text "VHTTP.InvalidState" would then be the code whose text it repeats.
char invalidState[] = "VHTTP.InvalidState";
char secureChannelFailure[] = "VHTTP.SecureChannelFailure";

}  // namespace

const void* const VHTTPErrors::InvalidState = invalidState;
const void* const VHTTPErrors::SecureChannelFailure = secureChannelFailure;
