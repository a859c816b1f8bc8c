#include "ini_document.h"

#include <algorithm>
#include <stdexcept>

namespace registry {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
    constexpr auto blanks = " \t\r";
    text.remove_prefix(std::min(text.find_first_not_of(blanks), text.size()));
    return text.substr(0, text.find_last_not_of(blanks) + 1);
}

// A line that holds a line break would be read back as two.
bool is_one_line(std::string_view raw) { return raw.find('\n') == raw.npos; }

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool same_name(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return folded(a) == folded(b); });
}

bool ini_document::line::holds(std::string_view in_section, std::string_view name) const {
    return is == kind::value && same_name(section, in_section) && same_name(content.name, name);
}

ini_document::line ini_document::parse(std::string_view raw, std::string_view section) {
    line result{kind::malformed, std::string(raw), std::string(section)};
    const std::string_view text = trimmed(raw);
    if (text.empty() || text.front() == ';' || text.front() == '#') {
        result.is = kind::comment;
    } else if (text.front() == '[') {
        if (text.back() == ']') result.is = kind::heading;
        result.section = trimmed(text.substr(1, text.size() - 2));
    } else if (const auto equals = text.find('='); equals != 0 && equals != text.npos) {
        result.is = kind::value;
        result.content = {std::string(trimmed(text.substr(0, equals))), std::string(trimmed(text.substr(equals + 1)))};
    }
    return result;
}

ini_document::ini_document(std::string_view text) {
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    while (!text.empty()) {
        const std::string_view raw = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(raw.size() + 1, text.size()));
        lines_.push_back(parse(raw, lines_.empty() ? std::string() : lines_.back().section));
        if (lines_.back().is == kind::malformed)
            throw std::runtime_error("line " + std::to_string(lines_.size()) + " is neither [section] nor name=value");
    }
}

bool ini_document::has_section(std::string_view section) const {
    return section.empty() || std::any_of(lines_.begin(), lines_.end(),
                                          [&](const line& each) { return same_name(each.section, section); });
}

std::vector<value> ini_document::values(std::string_view section) const {
    std::vector<value> found;
    for (const line& each : lines_)
        if (each.is == kind::value && same_name(each.section, section)) found.push_back(each.content);
    return found;
}

bool ini_document::set(std::string_view section, std::string_view name, std::string_view text) {
    const line added = parse(std::string(name) + '=' + std::string(text), section);
    if (!is_one_line(added.raw) || !added.holds(section, name) || added.content.text != text) return false;

    for (line& each : lines_) {
        if (!each.holds(section, name)) continue;
        each = added;
        return true;
    }
    if (!has_section(section)) {
        const line heading = parse('[' + std::string(section) + ']', {});
        if (!is_one_line(heading.raw) || heading.is != kind::heading || heading.section != section) return false;
        lines_.push_back(heading);
    }
    const auto last = std::find_if(lines_.rbegin(), lines_.rend(), [&](const line& each) {
        return each.is != kind::comment && same_name(each.section, section);
    });
    lines_.insert(last.base(), added);
    return true;
}

bool ini_document::erase(std::string_view section, std::string_view name) {
    return std::erase_if(lines_, [&](const line& each) { return each.holds(section, name); }) > 0;
}

std::string ini_document::text() const {
    std::string whole;
    for (const line& each : lines_) whole += each.raw + '\n';
    return whole;
}

}  // namespace registry
