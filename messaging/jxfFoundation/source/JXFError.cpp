/*
 * Pairs the library's common errors with texts such as FND.0100 and publishes a pointer to each
 * through JXFCommonErrors. An error takes two steps: an entry in the unnamed namespace holds the
 * text, and a constant further down, named FND_ plus the entry's name, points at that entry. Other
 * files cannot name the entries, so the constants are their way in. The pointers are untyped,
 * which means that code using one has to know what an entry looks like. Writing a JXFError to a
 * stream prints its non-localized text.
 */
#include "jxf/JXFError.h"

#include <ostream>

namespace {

// General errors hold the numbers from 0000 on, and 0000 itself is the entry for no error. To add
// an error, put an entry here with a number that is still free and define its FND_ constant below,
// in the same group.
JXF_ERROR_CODE_TEXT(none, "FND.0000");
JXF_ERROR_CODE_TEXT(commonUnknownError, "FND.0001");
JXF_ERROR_CODE_TEXT(commonInvalidParameter, "FND.0002");
JXF_ERROR_CODE_TEXT(commonOutOfMemory, "FND.0003");
JXF_ERROR_CODE_TEXT(commonIndexOutOfRange, "FND.0004");
JXF_ERROR_CODE_TEXT(commonArithmeticOverflow, "FND.0005");
JXF_ERROR_CODE_TEXT(commonArithmeticUnderflow, "FND.0006");
JXF_ERROR_CODE_TEXT(commonDivideByZero, "FND.0007");
JXF_ERROR_CODE_TEXT(commonNotSupported, "FND.0008");
JXF_ERROR_CODE_TEXT(commonIllegalBase64CharInInput, "FND.0009");
JXF_ERROR_CODE_TEXT(commonTruncatedBase64Input, "FND.0010");

// File errors start at 0100, which leaves the numbers from 0011 to 0099 free for more general
// ones.
JXF_ERROR_CODE_TEXT(fileNotFound, "FND.0100");
JXF_ERROR_CODE_TEXT(filePathInvalid, "FND.0101");
JXF_ERROR_CODE_TEXT(fileNotWritable, "FND.0102");
JXF_ERROR_CODE_TEXT(fileReadPastEndOfFile, "FND.0103");
JXF_ERROR_CODE_TEXT(fileStatusError, "FND.0104");

// Network errors run without a gap from 0200 to 0213, so the next one would take 0214.
JXF_ERROR_CODE_TEXT(netDNSLookupFailure, "FND.0200");
JXF_ERROR_CODE_TEXT(netInvalidNetworkAddress, "FND.0201");
JXF_ERROR_CODE_TEXT(netConnectionRefused, "FND.0202");
JXF_ERROR_CODE_TEXT(netConnectionTimeout, "FND.0203");
JXF_ERROR_CODE_TEXT(netConnectionFailure, "FND.0204");
JXF_ERROR_CODE_TEXT(netProtocolError, "FND.0205");
JXF_ERROR_CODE_TEXT(netConnectionClosed, "FND.0206");
JXF_ERROR_CODE_TEXT(netNetworkInterfaceFailure, "FND.0207");
JXF_ERROR_CODE_TEXT(netInvalidConnectionString, "FND.0208");
JXF_ERROR_CODE_TEXT(netAddressInUse, "FND.0209");
JXF_ERROR_CODE_TEXT(netSocketManagerFailure, "FND.0210");
JXF_ERROR_CODE_TEXT(netMessageSizeTooLong, "FND.0211");
JXF_ERROR_CODE_TEXT(netFailedToConnectToProxy, "FND.0212");
JXF_ERROR_CODE_TEXT(netInvalidConnectionState, "FND.0213");

// The locale and UUID groups hold one entry each, and the numbering jumps from 0300 to 1001
// between them.
JXF_ERROR_CODE_TEXT(localeInvalidSpecification, "FND.0300");
JXF_ERROR_CODE_TEXT(uuidGenerationFailure, "FND.1001");

// This group counts from 2001, not from a round number as the file and network groups do; 2000 is
// not used here.
JXF_ERROR_CODE_TEXT(streamUnsupportedOperation, "FND.2001");
JXF_ERROR_CODE_TEXT(streamClosed, "FND.2002");
JXF_ERROR_CODE_TEXT(streamSeekError, "FND.2003");
JXF_ERROR_CODE_TEXT(streamReadError, "FND.2004");
JXF_ERROR_CODE_TEXT(streamWriteError, "FND.2005");
JXF_ERROR_CODE_TEXT(streamBufferSizeMismatch, "FND.2006");

// Thread and platform errors have a thousand each to themselves, starting at the round number.
JXF_ERROR_CODE_TEXT(threadInsufficientResources, "FND.3000");
JXF_ERROR_CODE_TEXT(platformSpecificError, "FND.4000");

}  // namespace

// The constants follow the order of the entries above, one for one. They all have the same type,
// so the compiler would accept a constant that points at the wrong entry; compare the two names
// when adding or moving a line.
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

// For example, FND_fileNotFound points at the entry fileNotFound, whose text is FND.0100.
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

// Defaulted here and not in the header, so its code is generated in this file rather than wherever
// an error is destroyed.
JXFError::~JXFError() = default;

// Prints the same text that JXFString::make gives for an error, so streamed and string forms
// agree.
std::ostream& operator<<(std::ostream& stream, const JXFError& error) { return stream << error.nonLocalizedError(); }
