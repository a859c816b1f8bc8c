#pragma once

#include <iosfwd>

#include "jxf/JXFExport.h"

/// Defines `name` as the text of one error code (of the foundation's or another library's). Errors compare by address:
/// so each text is an array of its own, in a read-only section kept for the codes, since the compiler may give equal
/// literals one address, and a program optimised whole (clang's -flto) gives a literal the address of a constant array
/// of its text too, unless the array sits in a section of its own; an error made from the text would then be the code.
/// The texts are handed out as `const char*`, and stay where nothing can write them.
#define JXF_ERROR_CODE_TEXT(name, text) [[gnu::section(".rodata.error_codes")]] constexpr char name[] = text

/// The foundation's error codes. Each points to its text, but errors compare by address: use these constants, never
/// an equal text. Other libraries define theirs in the same way.
struct JXF_API JXFCommonErrors {
    static const void* const FND_none;                            ///< "FND.0000"
    static const void* const FND_commonUnknownError;              ///< "FND.0001"
    static const void* const FND_commonInvalidParameter;          ///< "FND.0002"
    static const void* const FND_commonOutOfMemory;               ///< "FND.0003"
    static const void* const FND_commonIndexOutOfRange;           ///< "FND.0004"
    static const void* const FND_commonArithmeticOverflow;        ///< "FND.0005"
    static const void* const FND_commonArithmeticUnderflow;       ///< "FND.0006"
    static const void* const FND_commonDivideByZero;              ///< "FND.0007"
    static const void* const FND_commonNotSupported;              ///< "FND.0008"
    static const void* const FND_commonIllegalBase64CharInInput;  ///< "FND.0009"
    static const void* const FND_commonTruncatedBase64Input;      ///< "FND.0010"

    static const void* const FND_fileNotFound;           ///< "FND.0100"
    static const void* const FND_filePathInvalid;        ///< "FND.0101"
    static const void* const FND_fileNotWritable;        ///< "FND.0102"
    static const void* const FND_fileReadPastEndOfFile;  ///< "FND.0103"
    static const void* const FND_fileStatusError;        ///< "FND.0104"

    static const void* const FND_netDNSLookupFailure;         ///< "FND.0200"
    static const void* const FND_netInvalidNetworkAddress;    ///< "FND.0201"
    static const void* const FND_netConnectionRefused;        ///< "FND.0202"
    static const void* const FND_netConnectionTimeout;        ///< "FND.0203"
    static const void* const FND_netConnectionFailure;        ///< "FND.0204"
    static const void* const FND_netProtocolError;            ///< "FND.0205"
    static const void* const FND_netConnectionClosed;         ///< "FND.0206"
    static const void* const FND_netNetworkInterfaceFailure;  ///< "FND.0207"
    static const void* const FND_netInvalidConnectionString;  ///< "FND.0208"
    static const void* const FND_netAddressInUse;             ///< "FND.0209"
    static const void* const FND_netSocketManagerFailure;     ///< "FND.0210"
    static const void* const FND_netMessageSizeTooLong;       ///< "FND.0211"
    static const void* const FND_netFailedToConnectToProxy;   ///< "FND.0212"
    static const void* const FND_netInvalidConnectionState;   ///< "FND.0213"

    static const void* const FND_localeInvalidSpecification;  ///< "FND.0300"
    static const void* const FND_uuidGenerationFailure;       ///< "FND.1001"

    static const void* const FND_streamUnsupportedOperation;  ///< "FND.2001"
    static const void* const FND_streamClosed;                ///< "FND.2002"
    static const void* const FND_streamSeekError;             ///< "FND.2003"
    static const void* const FND_streamReadError;             ///< "FND.2004"
    static const void* const FND_streamWriteError;            ///< "FND.2005"
    static const void* const FND_streamBufferSizeMismatch;    ///< "FND.2006"

    static const void* const FND_threadInsufficientResources;  ///< "FND.3000"
    static const void* const FND_platformSpecificError;        ///< "FND.4000"
};

/// The outcome of an operation that can fail.
///
/// The caller passes one by reference; the callee assigns a code on failure and leaves it alone on success. Most
/// operations do nothing when it already holds a failure, so a chain of calls needs only one check at its end.
class JXF_API JXFError {
public:
    /// No error.
    JXFError() : code_(JXFCommonErrors::FND_none) {}
    /// `code` is a constant of `JXFCommonErrors` or of another library.
    JXFError(const void* code) : code_(code ? code : JXFCommonErrors::FND_none) {}
    JXFError(const JXFError&) = default;
    JXFError& operator=(const JXFError&) = default;
    virtual ~JXFError();

    const void* error() const { return code_; }
    /// The code's text, such as "FND.0202".
    const char* nonLocalizedError() const { return static_cast<const char*>(code_); }
    /// True for every code but `FND_none`.
    bool failed() const { return code_ != JXFCommonErrors::FND_none; }

    friend bool operator==(const JXFError& left, const JXFError& right) { return left.code_ == right.code_; }

private:
    const void* code_;
};

/// An error together with the numbers that the operating system and NSPR gave for it.
class JXF_API JXFErrorEx : public JXFError {
public:
    JXFErrorEx() = default;
    JXFErrorEx(const void* code) : JXFError(code) {}

    int nativeErrorCode() const { return nativeErrorCode_; }
    void setNativeErrorCode(int code) { nativeErrorCode_ = code; }
    int nsprErrorCode() const { return nsprErrorCode_; }
    void setNsprErrorCode(int code) { nsprErrorCode_ = code; }

private:
    static constexpr int unknownNsprError = -5994;

    int nativeErrorCode_ = 0;
    int nsprErrorCode_ = unknownNsprError;
};

/// Writes the code's text.
JXF_API std::ostream& operator<<(std::ostream& stream, const JXFError& error);
