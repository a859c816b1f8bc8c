// Perl-style regular expressions over JXFString. One thread uses an expression at a time.
#pragma once

#include <memory>
#include <vector>

#include "jxf/JXFError.h"
#include "jxf/JXFString.h"

struct URegularExpression;

class PATRegexMatch : public virtual JXFObject {
public:
    explicit PATRegexMatch(std::vector<JXFStringPtr> groups) : groups_(std::move(groups)) {}

    /// Group 0 is the whole match. An empty pointer for a group that the pattern does not have.
    JXFStringPtr capturedString(unsigned index) const { return index < groups_.size() ? groups_[index] : nullptr; }

private:
    std::vector<JXFStringPtr> groups_;
};

/// A search that takes unreasonably long, as a hostile text can make it, fails with FND_commonUnknownError.
class PATRegex : public virtual JXFObject {
public:
    enum ReplaceMode { ReplaceFirst, ReplaceAll };

    /// `options` are ICU's flags. A bad pattern gives FND_commonInvalidParameter and a static text in `errorText`.
    void compile(const JXFString& pattern, unsigned options, JXFError& error, const char** errorText = nullptr);

    /// The first match at or after `start`, or an empty pointer.
    JXFSharedPtr<PATRegexMatch> match(const JXFConstStringPtr& text, unsigned start, JXFError& error);

    /// A new string with the matches replaced by the literal `replacement`; after a failure, a copy of `subject`.
    JXFStringPtr replace(const JXFConstStringPtr& subject, const JXFString& replacement, ReplaceMode mode,
                         unsigned* count, JXFError& error);

private:
    struct Closer {
        void operator()(URegularExpression* expression) const;
    };

    bool setText(const JXFString& text, JXFError& error);
    bool search(int start, JXFError& error);
    std::pair<int, int> range(int group) const;

    std::unique_ptr<URegularExpression, Closer> expression_;
};
