#include <charconv>
#include <climits>

#include "quib/exception.h"
#include "quib/rtttl.h"
#include "quib/text.h"

namespace quib::rtttl {
namespace {

constexpr log_writer parser_log = logger("RTTTL");

int checked(int value, int lowest, int highest, const char* complaint) {
    if (value < lowest || value > highest) error_site(parser_log).raise("%s", complaint);
    return value;
}

int checked_duration(int value) { return checked(value, 1, 32, "rtttl::parser - duration value is out of range"); }
int checked_octave(int value) { return checked(value, 4, 8, "rtttl::parser - octave value is out of range"); }
int checked_bpm(int value) { return checked(value, 25, 900, "rtttl::parser - bpm value is out of range"); }

std::optional<int> take_number(std::string_view& text) {
    int value = INT_MAX;  // stays when the digits overflow, which is out of every range
    const char* const end = std::from_chars(text.begin(), text.end(), value).ptr;
    if (end == text.begin()) return std::nullopt;
    text = {end, text.end()};
    return value;
}

bool take(std::string_view& text, char mark) {
    if (!text.starts_with(mark)) return false;
    text.remove_prefix(1);
    return true;
}

std::string_view take_item(std::string_view& list) {
    const std::string_view item = list.substr(0, list.find(','));
    list.remove_prefix(std::min(item.size() + 1, list.size()));
    return trim(item);
}

}  // namespace

std::size_t parser::parse_header(tune& header, std::string_view melody) {
    const std::string_view name = melody.substr(0, melody.find(':'));
    header.name = trim(name);
    return parse_defaults(melody, header, std::min(name.size() + 1, melody.size()));
}

std::size_t parser::parse_defaults(std::string_view melody, tune& header, std::size_t position) {
    const std::size_t end = melody.find(':', position);
    if (end == melody.npos) return position;
    for (std::string_view items = trim(melody.substr(position, end - position)); !items.empty();)
        parse_default(take_item(items), header);
    return end + 1;
}

void parser::parse_default(std::string_view item, tune& header) {
    if (item.size() <= 2) error_site(parser_log).raise("rtttl::parser - invalid default value format");
    const std::size_t equals = std::min(item.find('='), item.size());
    const std::string_view key = trim(item.substr(0, equals));
    if (key.size() != 1) error_site(parser_log).raise("rtttl::parser - invalid default value type");
    const std::optional<int> value = leading_integer(item.substr(std::min(equals + 1, item.size())));
    if (!value) error_site(parser_log).raise("rtttl::parser - invalid default value");

    switch (key.front()) {
        case 'b': header.bpm = checked_bpm(*value); break;
        case 'd': header.duration = checked_duration(*value); break;
        case 'o': header.octave = checked_octave(*value); break;
        default: error_site(parser_log).raise("rtttl::parser - unknown default value type");
    }
}

note parse_note(std::string_view text) {
    constexpr std::string_view letters = "abcdefghp", capitals = "ABCDEFGHP";
    note parsed;
    if (const auto duration = take_number(text)) parsed.duration = checked_duration(*duration);

    if (text.empty()) error_site(parser_log).raise("rtttl::parse_note: invalid note format 1");
    const std::size_t letter = std::min(letters.find(text.front()), capitals.find(text.front()));
    if (letter == letters.npos) error_site(parser_log).raise("rtttl::parse_note: only a-g,h and p are valid notes");
    parsed.letter = letters[letter];
    text.remove_prefix(1);

    parsed.sharp = take(text, '#');
    if (const auto octave = take_number(text)) parsed.octave = checked_octave(*octave);
    parsed.dotted = take(text, '.');
    if (!parsed.dotted && !text.empty()) error_site(parser_log).raise("rtttl::parse_note: invalide note format 2");
    return parsed;
}

void for_each_note(std::string_view melody, std::size_t position, const std::function<bool(const note&)>& handler) {
    std::string_view notes = trim(melody.substr(position));
    while (!notes.empty() && handler(parse_note(take_item(notes)))) {
    }
}

}  // namespace quib::rtttl
