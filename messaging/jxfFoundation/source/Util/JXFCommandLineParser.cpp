#include "jxf/Util/JXFCommandLineParser.h"

#include "jxf/JXFException.h"

JXFCommandLineParser::JXFCommandLineParser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {
    resetArguments();
}

void JXFCommandLineParser::parse() {
    while (hasNextArgument()) {
        extractNextArgument();
        if (!parseArgument() && !current_->isEmpty()) fail("Unknown option");
    }
}

void JXFCommandLineParser::resetArguments() {
    for (int index = 1; index < argc_; ++index) remaining_.emplace_back(JXFString::make(argv_[index]));
}

void JXFCommandLineParser::extractNextArgument() {
    if (hasNextArgument()) {
        current_ = remaining_.front();
        remaining_.pop_front();
    } else {
        current_ = JXFString::make("");
    }
}

bool JXFCommandLineParser::isArgument(const JXFConstStringPtr& shortName, const JXFConstStringPtr& longName) const {
    return *current_ == JXFString("-").append(shortName) || *current_ == JXFString("--").append(longName);
}

void JXFCommandLineParser::fail(const char* reason) const {
    const JXFStringPtr message = JXFString::make("While parsing option ");
    message->append(current_).append(",\n").append(reason);
    throw JXFCommandLineParserException(message);
}
