#pragma once

#include <string>

#include "jxf/JXFObject.h"
#include "jxf/JXFString.h"

/// The base of everything the libraries throw: programming errors, fatal conditions and interruptions. Failures that
/// a caller is expected to handle come as a `JXFError`. Throw by value and catch by reference.
class JXF_API JXFException : public virtual JXFObject {
public:
    /// Messages are kept as ASCII and cut to this many characters.
    static constexpr std::size_t longestMessage = 1023;

    JXFException() = default;
    explicit JXFException(const JXFConstStringPtr& message);

    /// The message given to the constructor.
    virtual JXFStringPtr what() const;
    virtual JXFStringPtr userMessage() const;
    virtual JXFStringPtr systemMessage() const;
    /// The user message and the system message on two lines. It does not include `what()`.
    JXFStringPtr formulateLogMessage() const;

protected:
    JXFStringPtr str() const;
    void setStr(const JXFConstStringPtr& message);

private:
    std::string message_;
};

/// For applications that leave a thread or a task by unwinding it.
class JXF_API JXFUnwindException : public JXFException {
public:
    JXFStringPtr systemMessage() const override;
};

/// An operation was called that must not be.
class JXF_API JXFAbortException : public JXFUnwindException {
public:
    JXFStringPtr systemMessage() const override;
};

class JXF_API JXFFatalException : public JXFException {
public:
    using JXFException::JXFException;
    JXFStringPtr systemMessage() const override;
};

/// A condition that must hold did not.
class JXF_API JXFCheckException : public JXFFatalException {
public:
    JXFCheckException() = default;
    /// Formats like printf. The text stays empty when it would be longer than `longestMessage`.
    explicit JXFCheckException(const char* format, ...);

    JXFStringPtr userMessage() const override;
    JXFStringPtr systemMessage() const override;

private:
    std::string checkText_;
};

class JXF_API JXFOutOfMemoryException : public JXFFatalException {
public:
    using JXFFatalException::JXFFatalException;
    JXFStringPtr userMessage() const override;
    JXFStringPtr systemMessage() const override;
};

/// A weak pointer was dereferenced after its object had died.
class JXF_API JXFBadWeakPtrException : public JXFException {};

class JXF_API JXFCommandLineParserException : public JXFException {
public:
    using JXFException::JXFException;
};

/// Ends a wait of a thread that was interrupted.
class JXF_API JXFThreadInterruptedException : public JXFException {};

/// For applications; its message is the user message, and `what()` is empty.
class JXF_API JXFThreadLocalFailedException : public JXFException {
public:
    JXFThreadLocalFailedException() = default;
    explicit JXFThreadLocalFailedException(const JXFConstStringPtr& message);
    JXFStringPtr userMessage() const override;

private:
    std::string ownMessage_;
};

class JXF_API JXFThreadMaxLocalExceededException : public JXFThreadLocalFailedException {};

/// For applications; says whether the program should end.
class JXF_API JXFFaultException : public JXFException {
public:
    using JXFException::JXFException;
    explicit JXFFaultException(int shutdownProgram) : shutdownProgram_(shutdownProgram) {}

    int shutdownProgram() const { return shutdownProgram_; }
    JXFStringPtr systemMessage() const override;

private:
    int shutdownProgram_ = 0;
};

/// Where a hardware fault happened: the second and third argument of a `sigaction` handler.
struct JXFExceptionPointers {
    const void* signalInfo = nullptr;
    const void* context = nullptr;
};

/// A hardware fault as an exception. The libraries never throw it, because unwinding from a signal is not sound:
/// faults go to the crash report (see `JXFStackDumpHelper`).
class JXF_API JXFWin32Exception : public JXFException {
public:
    JXFWin32Exception() = default;
    JXFWin32Exception(unsigned code, const JXFExceptionPointers* pointers) : code_(code), pointers_(pointers) {}

    unsigned structuredExceptionFailure() const { return code_; }
    /// Owned by whoever threw the exception; may be null.
    const JXFExceptionPointers* exceptionPointer() const { return pointers_; }

private:
    unsigned code_ = 0;
    const JXFExceptionPointers* pointers_ = nullptr;
};
