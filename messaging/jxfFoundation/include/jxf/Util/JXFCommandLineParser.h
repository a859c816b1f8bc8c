#pragma once

#include <deque>

#include "jxf/JXFString.h"

/// The base of a program's command-line handling: it hands the arguments one by one to `parseArgument`.
class JXF_API JXFCommandLineParser : public virtual JXFObject {
public:
    /// The caller keeps `argv` alive. The arguments are read as UTF-8.
    JXFCommandLineParser(int argc, const char* const* argv);

    /// Handles all remaining arguments. Throws `JXFCommandLineParserException` at the first that is not recognised;
    /// those after it remain.
    void parse();

protected:
    /// Examines `currentArgument()` and returns whether it was recognised. An option takes its value by calling
    /// `extractNextArgument()`.
    virtual bool parseArgument() = 0;

    /// Queues all arguments again, behind any that remain.
    void resetArguments();
    /// Makes the next argument the current one; that is "" when none is left.
    void extractNextArgument();
    JXFConstStringPtr currentArgument() const { return current_; }
    /// True when the current argument is "-" + `shortName` or "--" + `longName`.
    bool isArgument(const JXFConstStringPtr& shortName, const JXFConstStringPtr& longName) const;
    /// Null when the command line is empty.
    const char* programName() const { return argc_ > 0 ? argv_[0] : nullptr; }

private:
    bool hasNextArgument() const { return !remaining_.empty(); }
    [[noreturn]] void fail(const char* reason) const;

    int argc_;
    const char* const* argv_;
    std::deque<JXFConstStringPtr> remaining_;
    JXFConstStringPtr current_ = JXFString::make("");
};
