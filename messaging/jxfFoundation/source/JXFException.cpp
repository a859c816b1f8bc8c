/*
 * Builds the texts that the library's exceptions report. The base class keeps its message as a
 * plain std::string and makes a new JXFString whenever one is asked for. A log message joins the
 * user message and the system message, and most of the derived classes here form the latter by
 * putting their own name before the user message.
 */
#include "jxf/JXFException.h"

#include <cstdarg>
#include <cstdio>

namespace {

// A null text gives an empty message, and a longer one is cut to longestMessage characters. The
// result is a copy, since the ASCII buffer may go once this statement ends.
std::string asMessage(const JXFConstStringPtr& text) {
    return text ? std::string(text->toAscii()->view().substr(0, JXFException::longestMessage)) : std::string();
}

// No space is added after the label: with the base class's user message, the result reads
// "JXFUnwindException:Unknown error occurred".
JXFStringPtr labelled(const char* label, const JXFException& exception) {
    return JXFString::make(label) + exception.userMessage();
}

}  // namespace

void throwBadWeakPtrException() { throw JXFBadWeakPtrException(); }

JXFException::JXFException(const JXFConstStringPtr& message) : message_(asMessage(message)) {}

JXFStringPtr JXFException::what() const { return str(); }

JXFStringPtr JXFException::userMessage() const { return JXFString::make("Unknown error occurred"); }

JXFStringPtr JXFException::systemMessage() const { return JXFString::make("Exception: "); }

JXFStringPtr JXFException::formulateLogMessage() const {
    return userMessage() + JXFString::make("\n") + systemMessage();
}

JXFStringPtr JXFException::str() const { return JXFString::make(message_); }

void JXFException::setStr(const JXFConstStringPtr& message) { message_ = asMessage(message); }

JXFStringPtr JXFUnwindException::systemMessage() const { return labelled("JXFUnwindException:", *this); }

JXFStringPtr JXFAbortException::systemMessage() const { return labelled("JXFAbortException:", *this); }

JXFStringPtr JXFFatalException::systemMessage() const { return labelled("JXFFatalException:", *this); }

JXFCheckException::JXFCheckException(const char* format, ...) {
    // The extra character is for the terminating zero, so a text of exactly longestMessage
    // characters still fits.
    char text[longestMessage + 1];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length that the whole text needs, or a negative number on failure. A
    // text that did not fit is therefore left out entirely, not kept in part.
    if (length > 0 && static_cast<std::size_t>(length) <= longestMessage) checkText_ = text;
}

JXFStringPtr JXFCheckException::userMessage() const { return JXFString::make(checkText_); }

JXFStringPtr JXFCheckException::systemMessage() const { return JXFString::make(checkText_ + "\n"); }

JXFStringPtr JXFOutOfMemoryException::userMessage() const { return JXFString::make("No more memory available"); }

JXFStringPtr JXFOutOfMemoryException::systemMessage() const { return labelled("JXFOutOfMemoryException:", *this); }

JXFThreadLocalFailedException::JXFThreadLocalFailedException(const JXFConstStringPtr& message)
    : ownMessage_(asMessage(message)) {}

JXFStringPtr JXFThreadLocalFailedException::userMessage() const { return JXFString::make(ownMessage_); }

JXFStringPtr JXFFaultException::systemMessage() const { return JXFException::userMessage(); }
