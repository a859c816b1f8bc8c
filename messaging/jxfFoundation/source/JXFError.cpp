#include "jxf/JXFError.h"

#include <ostream>

namespace {

// Each code is an array of its own, and a writable one, which nothing writes. The compiler may give equal literals
// one address, and a program optimised whole (clang's -flto) gives a literal the address of a constant array of
// its text, too; an error made from the text "FND.0202" would then be the code whose text it repeats.
char none[] = "FND.0000";
char commonUnknownError[] = "FND.0001";
char commonInvalidParameter[] = "FND.0002";
char commonOutOfMemory[] = "FND.0003";
char commonIndexOutOfRange[] = "FND.0004";
char commonArithmeticOverflow[] = "FND.0005";
char commonArithmeticUnderflow[] = "FND.0006";
char commonDivideByZero[] = "FND.0007";
char commonNotSupported[] = "FND.0008";
char commonIllegalBase64CharInInput[] = "FND.0009";
char commonTruncatedBase64Input[] = "FND.0010";

char fileNotFound[] = "FND.0100";
char filePathInvalid[] = "FND.0101";
char fileNotWritable[] = "FND.0102";
char fileReadPastEndOfFile[] = "FND.0103";
char fileStatusError[] = "FND.0104";

char netDNSLookupFailure[] = "FND.0200";
char netInvalidNetworkAddress[] = "FND.0201";
char netConnectionRefused[] = "FND.0202";
char netConnectionTimeout[] = "FND.0203";
char netConnectionFailure[] = "FND.0204";
char netProtocolError[] = "FND.0205";
char netConnectionClosed[] = "FND.0206";
char netNetworkInterfaceFailure[] = "FND.0207";
char netInvalidConnectionString[] = "FND.0208";
char netAddressInUse[] = "FND.0209";
char netSocketManagerFailure[] = "FND.0210";
char netMessageSizeTooLong[] = "FND.0211";
char netFailedToConnectToProxy[] = "FND.0212";
char netInvalidConnectionState[] = "FND.0213";

char localeInvalidSpecification[] = "FND.0300";
char uuidGenerationFailure[] = "FND.1001";

char streamUnsupportedOperation[] = "FND.2001";
char streamClosed[] = "FND.2002";
char streamSeekError[] = "FND.2003";
char streamReadError[] = "FND.2004";
char streamWriteError[] = "FND.2005";
char streamBufferSizeMismatch[] = "FND.2006";

char threadInsufficientResources[] = "FND.3000";
char platformSpecificError[] = "FND.4000";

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
