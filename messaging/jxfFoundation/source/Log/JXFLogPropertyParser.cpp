#include "JXFLogPropertyParser.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::string_view whiteSpace = " \t\n\v\f\r";

// The file's grammar is ASCII, whatever the process's locale says.
char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isLetter(char c) { return toLower(c) >= 'a' && toLower(c) <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return whiteSpace.find(c) != std::string_view::npos; }

bool equalsKeyword(std::string_view text, std::string_view word) {
    return std::equal(text.begin(), text.end(), word.begin(), word.end(),
                      [](char given, char wanted) { return toLower(given) == wanted; });
}

std::string_view withoutTrailingSpace(std::string_view text) {
    return text.substr(0, text.find_last_not_of(whiteSpace) + 1);
}

std::string_view span(const char* begin, std::string_view last) { return {begin, last.data() + last.size()}; }

JXFStringPtr text(std::string_view token) { return JXFString::make(token); }

}  // namespace

bool JXFLogPropertyParser::parse(std::string_view line) {
    rest_ = line;
    skipSpace();
    if (rest_.empty() || rest_.front() == '#') return true;
    if (!statement()) return false;
    skipSpace();
    return rest_.empty();
}

bool JXFLogPropertyParser::statement() {
    if (!keyword(prefix_) || !keyword(".")) return false;
    if (keyword("debug")) return internalDebug();
    if (keyword("threshold")) return hierarchyThreshold();
    if (keyword("rootlogger")) return rootLogger();
    if (keyword("logger")) return logger();
    if (keyword("additivity")) return additivity();
    return keyword("appender") && appender();
}

bool JXFLogPropertyParser::internalDebug() {
    const auto flag = keyword("=") ? boolean() : std::nullopt;
    if (flag) actor_.handleInternalDebug(*flag);
    return flag.has_value();
}

bool JXFLogPropertyParser::hierarchyThreshold() {
    const Token level = keyword("=") ? rootLevel() : std::nullopt;
    if (level) actor_.handleHierarchyThresh(JXFLogLevelConverter::fromString(text(*level)));
    return level.has_value();
}

bool JXFLogPropertyParser::rootLogger() {
    if (!keyword("=")) return false;
    const JXFLogLevel level = JXFLogLevelConverter::fromString(text(rootLevel().value_or("")));
    actor_.handleRootLoggerConfig(level, appenderList());
    return true;
}

bool JXFLogPropertyParser::logger() {
    const Token target = loggerName();
    if (!target || !keyword("=")) return false;
    std::optional<JXFLogLevel> level;
    if (const Token word = rootLevel())
        level = JXFLogLevelConverter::fromString(text(*word));
    else if (oneOf({"inherited", "null"}))
        level = JXFLogLevel::Inherit;
    actor_.handleLoggerConfig(text(*target), level ? &*level : nullptr, appenderList());
    return true;
}

bool JXFLogPropertyParser::additivity() {
    const Token target = loggerName();
    if (!target || !keyword("=")) return false;
    const auto additive = boolean();
    if (additive) actor_.handleLoggerAdditivity(text(*target), *additive);
    return additive.has_value();
}

bool JXFLogPropertyParser::appender() {
    const Token target = nameAfter(".");
    if (!target) return false;
    if (!keyword("=")) return appenderSetting(*target);
    const Token className = classValue();
    if (className) actor_.handleAppenderConfig(text(*target), text(*className));
    return className.has_value();
}

bool JXFLogPropertyParser::appenderSetting(std::string_view appender) {
    const Token option = nameAfter(".");
    if (!option) return false;
    if (!equalsKeyword(*option, "layout")) {
        if (!keyword("=")) return false;
        actor_.handleAppenderOption(text(appender), text(*option), text(optionValue()));
        return true;
    }
    if (const Token layoutOption = nameAfter(".")) {
        if (!keyword("=")) return false;
        actor_.handleLayoutOption(text(appender), text(*layoutOption), text(optionValue()));
        return true;
    }
    const Token className = keyword("=") ? classValue() : std::nullopt;
    if (className) actor_.handleLayoutConfig(text(appender), text(*className));
    return className.has_value();
}

bool JXFLogPropertyParser::keyword(std::string_view word) {
    skipSpace();
    if (!equalsKeyword(rest_.substr(0, word.size()), word)) return false;
    rest_.remove_prefix(word.size());
    return true;
}

JXFLogPropertyParser::Token JXFLogPropertyParser::oneOf(std::initializer_list<std::string_view> words) {
    for (const std::string_view word : words)
        if (keyword(word)) return word;
    return std::nullopt;
}

JXFLogPropertyParser::Token JXFLogPropertyParser::rootLevel() {
    return oneOf({"off", "fatal", "error", "warn", "info", "debug", "all"});
}

std::optional<bool> JXFLogPropertyParser::boolean() {
    const Token word = oneOf({"true", "false"});
    return word ? std::optional(*word == "true") : std::nullopt;
}

JXFLogPropertyParser::Token JXFLogPropertyParser::name() {
    skipSpace();
    if (rest_.empty() || !isLetter(rest_.front())) return std::nullopt;
    const auto end =
        std::find_if_not(rest_.begin(), rest_.end(), [](char c) { return isLetter(c) || isDigit(c) || isSpace(c); });
    const std::string_view found = withoutTrailingSpace({rest_.begin(), end});
    rest_.remove_prefix(found.size());
    return found;
}

JXFLogPropertyParser::Token JXFLogPropertyParser::nameAfter(std::string_view separator) {
    const std::string_view start = rest_;
    const Token found = keyword(separator) ? name() : std::nullopt;
    if (!found) rest_ = start;
    return found;
}

JXFLogPropertyParser::Token JXFLogPropertyParser::loggerName() {
    Token whole = nameAfter(".");
    if (!whole) return std::nullopt;
    while (const Token next = nameAfter(".")) whole = span(whole->data(), *next);
    return whole;
}

// Run-time type names look like "21JXFLogConsoleAppender" or "class JXFLogConsoleAppender"; the second is a name.
JXFLogPropertyParser::Token JXFLogPropertyParser::classValue() {
    skipSpace();
    const char* const begin = rest_.data();
    while (!rest_.empty() && isDigit(rest_.front())) rest_.remove_prefix(1);
    const Token className = name();
    return className ? Token(span(begin, *className)) : std::nullopt;
}

std::string_view JXFLogPropertyParser::optionValue() {
    skipSpace();
    return withoutTrailingSpace(std::exchange(rest_, {}));
}

JXFLogPropertyParseActor::Names JXFLogPropertyParser::appenderList() {
    JXFLogPropertyParseActor::Names names;
    while (const Token next = nameAfter(",")) names.push_back(text(*next));
    return names;
}

void JXFLogPropertyParser::skipSpace() {
    rest_.remove_prefix(std::min(rest_.find_first_not_of(whiteSpace), rest_.size()));
}
