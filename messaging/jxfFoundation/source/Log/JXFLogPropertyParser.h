#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "jxf/Log/JXFLogPropertyConfigurator.h"

/// The grammar of one line of a log property file. White space may stand around every token, and even between the
/// characters of a name, where it stays part of the name.
class JXFLogPropertyParser {
public:
    JXFLogPropertyParser(std::string_view prefix, JXFLogPropertyParseActor& actor) : prefix_(prefix), actor_(actor) {}

    /// Whether the whole line is well-formed. A statement's handler runs even when stray text follows the statement.
    bool parse(std::string_view line);

private:
    using Token = std::optional<std::string_view>;

    bool statement();
    bool internalDebug();
    bool hierarchyThreshold();
    bool rootLogger();
    bool logger();
    bool additivity();
    bool appender();
    bool appenderSetting(std::string_view appender);

    // Each token reader consumes its token, or at most white space.
    bool keyword(std::string_view word);
    Token oneOf(std::initializer_list<std::string_view> words);
    Token rootLevel();
    std::optional<bool> boolean();
    Token name();
    Token loggerName();
    Token classValue();
    std::string_view optionValue();
    JXFLogPropertyParseActor::Names appenderList();
    Token nameAfter(std::string_view separator);
    void skipSpace();

    std::string_view prefix_;
    JXFLogPropertyParseActor& actor_;
    std::string_view rest_;
};
