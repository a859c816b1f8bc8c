#include "vhttp/VHTTP.h"

namespace {

JXF_ERROR_CODE_TEXT(invalidState, "VHTTP.InvalidState");
JXF_ERROR_CODE_TEXT(secureChannelFailure, "VHTTP.SecureChannelFailure");

}  // namespace

const void* const VHTTPErrors::InvalidState = invalidState;
const void* const VHTTPErrors::SecureChannelFailure = secureChannelFailure;
