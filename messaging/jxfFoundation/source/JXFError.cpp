#include "jxf/JXFError.h"

#include <ostream>

const void* const JXFCommonErrors::FND_none = "FND.0000";
const void* const JXFCommonErrors::FND_commonUnknownError = "FND.0001";
const void* const JXFCommonErrors::FND_commonInvalidParameter = "FND.0002";
const void* const JXFCommonErrors::FND_commonOutOfMemory = "FND.0003";
const void* const JXFCommonErrors::FND_commonIndexOutOfRange = "FND.0004";
const void* const JXFCommonErrors::FND_commonArithmeticOverflow = "FND.0005";
const void* const JXFCommonErrors::FND_commonArithmeticUnderflow = "FND.0006";
const void* const JXFCommonErrors::FND_commonDivideByZero = "FND.0007";
const void* const JXFCommonErrors::FND_commonNotSupported = "FND.0008";
const void* const JXFCommonErrors::FND_commonIllegalBase64CharInInput = "FND.0009";
const void* const JXFCommonErrors::FND_commonTruncatedBase64Input = "FND.0010";

const void* const JXFCommonErrors::FND_fileNotFound = "FND.0100";
const void* const JXFCommonErrors::FND_filePathInvalid = "FND.0101";
const void* const JXFCommonErrors::FND_fileNotWritable = "FND.0102";
const void* const JXFCommonErrors::FND_fileReadPastEndOfFile = "FND.0103";
const void* const JXFCommonErrors::FND_fileStatusError = "FND.0104";

const void* const JXFCommonErrors::FND_netDNSLookupFailure = "FND.0200";
const void* const JXFCommonErrors::FND_netInvalidNetworkAddress = "FND.0201";
const void* const JXFCommonErrors::FND_netConnectionRefused = "FND.0202";
const void* const JXFCommonErrors::FND_netConnectionTimeout = "FND.0203";
const void* const JXFCommonErrors::FND_netConnectionFailure = "FND.0204";
const void* const JXFCommonErrors::FND_netProtocolError = "FND.0205";
const void* const JXFCommonErrors::FND_netConnectionClosed = "FND.0206";
const void* const JXFCommonErrors::FND_netNetworkInterfaceFailure = "FND.0207";
const void* const JXFCommonErrors::FND_netInvalidConnectionString = "FND.0208";
const void* const JXFCommonErrors::FND_netAddressInUse = "FND.0209";
const void* const JXFCommonErrors::FND_netSocketManagerFailure = "FND.0210";
const void* const JXFCommonErrors::FND_netMessageSizeTooLong = "FND.0211";
const void* const JXFCommonErrors::FND_netFailedToConnectToProxy = "FND.0212";
const void* const JXFCommonErrors::FND_netInvalidConnectionState = "FND.0213";

const void* const JXFCommonErrors::FND_localeInvalidSpecification = "FND.0300";
const void* const JXFCommonErrors::FND_uuidGenerationFailure = "FND.1001";

const void* const JXFCommonErrors::FND_streamUnsupportedOperation = "FND.2001";
const void* const JXFCommonErrors::FND_streamClosed = "FND.2002";
const void* const JXFCommonErrors::FND_streamSeekError = "FND.2003";
const void* const JXFCommonErrors::FND_streamReadError = "FND.2004";
const void* const JXFCommonErrors::FND_streamWriteError = "FND.2005";
const void* const JXFCommonErrors::FND_streamBufferSizeMismatch = "FND.2006";

const void* const JXFCommonErrors::FND_threadInsufficientResources = "FND.3000";
const void* const JXFCommonErrors::FND_platformSpecificError = "FND.4000";

JXFError::~JXFError() = default;

std::ostream& operator<<(std::ostream& stream, const JXFError& error) { return stream << error.nonLocalizedError(); }
