#include "pat/PATRegex.h"

#include <unicode/uregex.h>

namespace {

// In ICU's units of ten thousand backtracking steps.
constexpr int searchLimit = 500;
constexpr int afterLastMatch = -1;

}  // namespace

void PATRegex::Closer::operator()(URegularExpression* expression) const { uregex_close(expression); }

void PATRegex::compile(const JXFString& pattern, unsigned options, JXFError& error, const char** errorText) {
    if (error.failed()) return;
    UErrorCode status = U_ZERO_ERROR;
    expression_.reset(uregex_open(pattern.toUnicode()->data(), -1, options, nullptr, &status));
    uregex_setTimeLimit(expression_.get(), searchLimit, &status);
    if (U_SUCCESS(status)) return;
    error = JXFCommonErrors::FND_commonInvalidParameter;
    if (errorText) *errorText = u_errorName(status);
}

JXFSharedPtr<PATRegexMatch> PATRegex::match(const JXFConstStringPtr& text, unsigned start, JXFError& error) {
    const auto subject = JXFString::make(text);
    if (!setText(*subject, error) || start > subject->length() || !search(static_cast<int>(start), error))
        return nullptr;

    UErrorCode status = U_ZERO_ERROR;
    std::vector<JXFStringPtr> groups;
    for (int group = 0; group <= uregex_groupCount(expression_.get(), &status); ++group) {
        const auto [begin, end] = range(group);
        groups.push_back(subject->substring(begin, end - begin));
    }
    return jxfMake<PATRegexMatch>(std::move(groups));
}

JXFStringPtr PATRegex::replace(const JXFConstStringPtr& subject, const JXFString& replacement, ReplaceMode mode,
                               unsigned* count, JXFError& error) {
    auto original = JXFString::make(subject);
    auto result = jxfMake<JXFString>();
    unsigned replaced = 0;
    int copied = 0;
    setText(*original, error);
    while ((mode == ReplaceAll || replaced == 0) && search(afterLastMatch, error)) {
        const auto [begin, end] = range(0);
        result->append(original->substring(copied, begin - copied)).append(replacement);
        copied = end;
        ++replaced;
    }
    if (count) *count = error.failed() ? 0 : replaced;
    if (error.failed() || replaced == 0) return original;
    result->append(original->substring(copied));
    return result;
}

/// The expression borrows the text until the next call.
bool PATRegex::setText(const JXFString& text, JXFError& error) {
    if (!expression_ && !error.failed()) error = JXFCommonErrors::FND_commonInvalidParameter;
    if (error.failed()) return false;
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(expression_.get(), text.toUnicode()->data(), static_cast<int>(text.length()), &status);
    return true;
}

bool PATRegex::search(int start, JXFError& error) {
    if (error.failed()) return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = start == afterLastMatch ? uregex_findNext(expression_.get(), &status)
                                               : uregex_find(expression_.get(), start, &status);
    if (U_FAILURE(status)) error = JXFCommonErrors::FND_commonUnknownError;
    return found && !error.failed();
}

/// An empty range for a group that took no part in the match.
std::pair<int, int> PATRegex::range(int group) const {
    UErrorCode status = U_ZERO_ERROR;
    const int begin = uregex_start(expression_.get(), group, &status);
    if (begin < 0) return {0, 0};
    return {begin, uregex_end(expression_.get(), group, &status)};
}
