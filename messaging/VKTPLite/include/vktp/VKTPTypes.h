// The export mark and the pointer names that the whole library uses.
#pragma once

#include <cstdint>

#include "jxf/JXFError.h"
#include "jxf/JXFObject.h"
#include "jxf/JXFString.h"

#define VKTP_API __attribute__((visibility("default")))

class VKTPBuffer;
class VKTPIdentity;
class VKTPMessage;

using VKTPBufferPtr = JXFSharedPtr<VKTPBuffer>;
using VKTPIdentityPtr = JXFSharedPtr<VKTPIdentity>;
using VKTPMessagePtr = JXFSharedPtr<VKTPMessage>;

/// The decimal number at the start of the text, after white space and a sign; 0 when the text is absent or has no
/// digits. A number of the result's bits, signed or not, gives those bits, so unsigned values such as session ids pass
/// unharmed (a minus sign gives the two's complement); a longer one is no number, 0.
///@{
VKTP_API int StrToIntegerValue(const JXFConstStringPtr& text);
VKTP_API std::uint64_t StrTo64BitValue(const JXFConstStringPtr& text);
///@}
/// 1 when that number is not 0.
inline int StrToFlagValue(const JXFConstStringPtr& text) { return StrToIntegerValue(text) != 0; }
