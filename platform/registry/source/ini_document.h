#pragma once

#include "registry/key.h"

namespace registry {

bool same_name(std::string_view left, std::string_view right);

/// An INI text, kept line by line so that a change leaves the user's comments, order and empty sections alone.
class ini_document {
public:
    /// Throws std::runtime_error, naming the line, when the text is malformed.
    explicit ini_document(std::string_view text);

    bool has_section(std::string_view section) const;
    std::vector<value> values(std::string_view section) const;
    /// False when the section, the name or the text would not read back as it was given.
    bool set(std::string_view section, std::string_view name, std::string_view text);
    bool erase(std::string_view section, std::string_view name);
    std::string text() const;

private:
    enum class kind { comment, heading, value, malformed };

    struct line {
        kind is;
        std::string raw;
        std::string section;
        value content;

        bool holds(std::string_view in_section, std::string_view name) const;
    };

    static line parse(std::string_view raw, std::string_view section);

    std::vector<line> lines_;
};

}  // namespace registry
