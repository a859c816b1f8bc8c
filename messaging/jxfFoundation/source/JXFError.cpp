#include "jxf/JXFError.h"

#include <ostream>

namespace {

// Each code is an array of its own, in a read-only section named for the codes. The compiler may give equal
// literals one address, and a program optimised whole (clang's -flto) gives a literal the address of a constant
// array of its text, too, unless the array sits in a section of its own; an error made from the text "FND.0202"
// would then be the code whose text it repeats. The application is handed the texts as `const char*`, so they
// stay where nothing can write them.
[[gnu::section(".rodata.error_codes")]] constexpr char none[] = "FND.0000";
[[gnu::section(".rodata.error_codes")]] constexpr char commonUnknownError[] = "FND.0001";
[[gnu::section(".rodata.error_codes")]] constexpr char commonInvalidParameter[] = "FND.0002";
[[gnu::section(".rodata.error_codes")]] constexpr char commonOutOfMemory[] = "FND.0003";
[[gnu::section(".rodata.error_codes")]] constexpr char commonIndexOutOfRange[] = "FND.0004";
[[gnu::section(".rodata.error_codes")]] constexpr char commonArithmeticOverflow[] = "FND.0005";
[[gnu::section(".rodata.error_codes")]] constexpr char commonArithmeticUnderflow[] = "FND.0006";
[[gnu::section(".rodata.error_codes")]] constexpr char commonDivideByZero[] = "FND.0007";
[[gnu::section(".rodata.error_codes")]] constexpr char commonNotSupported[] = "FND.0008";
[[gnu::section(".rodata.error_codes")]] constexpr char commonIllegalBase64CharInInput[] = "FND.0009";
[[gnu::section(".rodata.error_codes")]] constexpr char commonTruncatedBase64Input[] = "FND.0010";

[[gnu::section(".rodata.error_codes")]] constexpr char fileNotFound[] = "FND.0100";
[[gnu::section(".rodata.error_codes")]] constexpr char filePathInvalid[] = "FND.0101";
[[gnu::section(".rodata.error_codes")]] constexpr char fileNotWritable[] = "FND.0102";
[[gnu::section(".rodata.error_codes")]] constexpr char fileReadPastEndOfFile[] = "FND.0103";
[[gnu::section(".rodata.error_codes")]] constexpr char fileStatusError[] = "FND.0104";

[[gnu::section(".rodata.error_codes")]] constexpr char netDNSLookupFailure[] = "FND.0200";
[[gnu::section(".rodata.error_codes")]] constexpr char netInvalidNetworkAddress[] = "FND.0201";
[[gnu::section(".rodata.error_codes")]] constexpr char netConnectionRefused[] = "FND.0202";
[[gnu::section(".rodata.error_codes")]] constexpr char netConnectionTimeout[] = "FND.0203";
[[gnu::section(".rodata.error_codes")]] constexpr char netConnectionFailure[] = "FND.0204";
[[gnu::section(".rodata.error_codes")]] constexpr char netProtocolError[] = "FND.0205";
[[gnu::section(".rodata.error_codes")]] constexpr char netConnectionClosed[] = "FND.0206";
[[gnu::section(".rodata.error_codes")]] constexpr char netNetworkInterfaceFailure[] = "FND.0207";
[[gnu::section(".rodata.error_codes")]] constexpr char netInvalidConnectionString[] = "FND.0208";
[[gnu::section(".rodata.error_codes")]] constexpr char netAddressInUse[] = "FND.0209";
[[gnu::section(".rodata.error_codes")]] constexpr char netSocketManagerFailure[] = "FND.0210";
[[gnu::section(".rodata.error_codes")]] constexpr char netMessageSizeTooLong[] = "FND.0211";
[[gnu::section(".rodata.error_codes")]] constexpr char netFailedToConnectToProxy[] = "FND.0212";
[[gnu::section(".rodata.error_codes")]] constexpr char netInvalidConnectionState[] = "FND.0213";

[[gnu::section(".rodata.error_codes")]] constexpr char localeInvalidSpecification[] = "FND.0300";
[[gnu::section(".rodata.error_codes")]] constexpr char uuidGenerationFailure[] = "FND.1001";

[[gnu::section(".rodata.error_codes")]] constexpr char streamUnsupportedOperation[] = "FND.2001";
[[gnu::section(".rodata.error_codes")]] constexpr char streamClosed[] = "FND.2002";
[[gnu::section(".rodata.error_codes")]] constexpr char streamSeekError[] = "FND.2003";
[[gnu::section(".rodata.error_codes")]] constexpr char streamReadError[] = "FND.2004";
[[gnu::section(".rodata.error_codes")]] constexpr char streamWriteError[] = "FND.2005";
[[gnu::section(".rodata.error_codes")]] constexpr char streamBufferSizeMismatch[] = "FND.2006";

[[gnu::section(".rodata.error_codes")]] constexpr char threadInsufficientResources[] = "FND.3000";
[[gnu::section(".rodata.error_codes")]] constexpr char platformSpecificError[] = "FND.4000";

}  // namespace

const void* const JXFCommonErrors::FND_none = none;
const void* const JXFCommonErrors::FND_commonUnknownError = commonUnknownError;
const void* const JXFCommonErrors::FND_commonInvalidParameter = commonInvalidParameter;
const void* const JXFCommonErrors::FND_commonOutOfMemory = commonOutOfMemory;
const void* const JXFCommonErrors::FND_commonIndexOutOfRange = commonIndexOutOfRange;
const void* const JXFCommonErrors::FND_commonArithmeticOverflow = commonArithmeticOverflow;
const void* const JXFCommonErrors::FND_commonArithmeticUnderflow = commonArithmeticUnderflow;
const void* const JXFCommonErrors::FND_commonDivideByZero = commonDivideByZero;
const void* const JXFCommonErrors::FND_commonNotSupported = commonNotSupported;
const void* const JXFCommonErrors::FND_commonIllegalBase64CharInInput = commonIllegalBase64CharInInput;
const void* const JXFCommonErrors::FND_commonTruncatedBase64Input = commonTruncatedBase64Input;

const void* const JXFCommonErrors::FND_fileNotFound = fileNotFound;
const void* const JXFCommonErrors::FND_filePathInvalid = filePathInvalid;
const void* const JXFCommonErrors::FND_fileNotWritable = fileNotWritable;
const void* const JXFCommonErrors::FND_fileReadPastEndOfFile = fileReadPastEndOfFile;
const void* const JXFCommonErrors::FND_fileStatusError = fileStatusError;

const void* const JXFCommonErrors::FND_netDNSLookupFailure = netDNSLookupFailure;
const void* const JXFCommonErrors::FND_netInvalidNetworkAddress = netInvalidNetworkAddress;
const void* const JXFCommonErrors::FND_netConnectionRefused = netConnectionRefused;
const void* const JXFCommonErrors::FND_netConnectionTimeout = netConnectionTimeout;
const void* const JXFCommonErrors::FND_netConnectionFailure = netConnectionFailure;
const void* const JXFCommonErrors::FND_netProtocolError = netProtocolError;
const void* const JXFCommonErrors::FND_netConnectionClosed = netConnectionClosed;
const void* const JXFCommonErrors::FND_netNetworkInterfaceFailure = netNetworkInterfaceFailure;
const void* const JXFCommonErrors::FND_netInvalidConnectionString = netInvalidConnectionString;
const void* const JXFCommonErrors::FND_netAddressInUse = netAddressInUse;
const void* const JXFCommonErrors::FND_netSocketManagerFailure = netSocketManagerFailure;
const void* const JXFCommonErrors::FND_netMessageSizeTooLong = netMessageSizeTooLong;
const void* const JXFCommonErrors::FND_netFailedToConnectToProxy = netFailedToConnectToProxy;
const void* const JXFCommonErrors::FND_netInvalidConnectionState = netInvalidConnectionState;

const void* const JXFCommonErrors::FND_localeInvalidSpecification = localeInvalidSpecification;
const void* const JXFCommonErrors::FND_uuidGenerationFailure = uuidGenerationFailure;

const void* const JXFCommonErrors::FND_streamUnsupportedOperation = streamUnsupportedOperation;
const void* const JXFCommonErrors::FND_streamClosed = streamClosed;
const void* const JXFCommonErrors::FND_streamSeekError = streamSeekError;
const void* const JXFCommonErrors::FND_streamReadError = streamReadError;
const void* const JXFCommonErrors::FND_streamWriteError = streamWriteError;
const void* const JXFCommonErrors::FND_streamBufferSizeMismatch = streamBufferSizeMismatch;

const void* const JXFCommonErrors::FND_threadInsufficientResources = threadInsufficientResources;
const void* const JXFCommonErrors::FND_platformSpecificError = platformSpecificError;

JXFError::~JXFError() = default;

std::ostream& operator<<(std::ostream& stream, const JXFError& error) { return stream << error.nonLocalizedError(); }
