/*
 * Stores named texts, repeated names allowed, where one text may hold several items, as in
 * "rate=8; mode=none". They come from a C list or the add calls and go back out as a C list that
 * borrows the helper's strings. With a repeated name, get and add work on its first entry only.
 */
#include "rmp/extension_helper.h"

#include "quib/text.h"

namespace {

// "rate=" is not found inside "bitrate=": an item starts the value or follows a separator.
std::optional<std::string_view> find_item(std::string_view items, std::string_view parameter) {
    constexpr std::string_view separators = ";, \t";
    const std::string start = std::string(parameter) + '=';
    for (std::size_t at = 0; (at = items.find(start, at)) != items.npos; ++at) {
        if (at != 0 && separators.find(items[at - 1]) == separators.npos) continue;
        const std::string_view rest = items.substr(at + start.size());
        // Only a semicolon ends the value, so asking "a=1, b=2" for a gives "1, b=2".
        return rest.substr(0, rest.find(';'));
    }
    return std::nullopt;
}

}  // namespace

orsolo_extension_helper::orsolo_extension_helper(const extension_list& list) {
    for (const extension_entry& entry : list.view())
        entries_.emplace(vokla::to_view(entry.name), vokla::to_view(entry.value));
}

bool orsolo_extension_helper::get(std::string& value, std::string_view name, std::string_view parameter) const {
    const auto [first, last] = entries_.equal_range(name);
    if (first == last) return false;
    const auto found = parameter.empty() ? first->second : find_item(first->second, parameter);
    if (found) value = *found;
    return found.has_value();
}

bool orsolo_extension_helper::get(std::int32_t& value, std::string_view name, std::string_view parameter) const {
    std::string text;
    if (!get(text, name, parameter)) return false;
    // An item that starts with no number leaves value as it was, yet still counts as found.
    value = quib::leading_integer(text).value_or(value);
    return true;
}

bool orsolo_extension_helper::add(std::string_view value, std::string_view name, std::string_view parameter) {
    if (name.empty()) return false;
    const std::string item = parameter.empty() ? std::string(value) : std::string(parameter).append("=").append(value);
    // Items are appended without looking for an earlier one of the same name, which get would go
    // on finding.
    const auto [first, last] = entries_.equal_range(name);
    if (first == last)
        entries_.emplace(name, item);
    else if (!parameter.empty())
        first->second.append("; ").append(item);
    return true;
}

bool orsolo_extension_helper::add_entry(std::string_view value, std::string_view name) {
    if (name.empty()) return false;
    entries_.emplace(name, value);
    return true;
}

bool orsolo_extension_helper::add(std::int32_t value, std::string_view name, std::string_view parameter) {
    return add(std::to_string(value), name, parameter);
}

void orsolo_extension_helper::add_all(const orsolo_extension_helper& other) {
    // Gathered apart, because inserting straight into entries_ would make contains refuse the
    // second of two new entries with one name.
    entries added;
    for (const auto& entry : other)
        if (!contains(entry.first)) added.insert(entry);
    entries_.merge(added);
}

// The copy is what merge empties, so other keeps its entries.
void orsolo_extension_helper::append(const orsolo_extension_helper& other) { entries_.merge(entries(other.entries_)); }

// The result points into list_ and the stored strings, so it holds until the next get_list or
// change to the entries.
extension_list orsolo_extension_helper::get_list() const {
    list_.clear();
    for (const auto& [name, value] : entries_)
        list_.push_back({vokla::to_counted_bytes(name), vokla::to_counted_bytes(value)});
    return {static_cast<std::int32_t>(list_.size()), list_.empty() ? nullptr : list_.data()};
}

namespace vokla {

bool is_pstn_call(const orsolo_extension_helper& headers) {
    std::string answer;
    // A pstn item of any value settles the answer; pstn-handling counts only without one.
    if (!headers.get(answer, "O-PSTN-Info", "pstn")) headers.get(answer, "O-PSTN-Info", "pstn-handling");
    return quib::equals_ignoring_case(answer, "yes");
}

void get_conf_id(const orsolo_extension_helper& headers, std::string& id) {
    // A failed get leaves id untouched, so an old id has to be cleared here.
    if (!headers.get(id, "O-Conf-Info", "conf-id")) id.clear();
}

const extension_entry* find_key_value(std::string_view key, const extension_list& list) {
    for (const extension_entry& entry : list.view())
        if (to_view(entry.name) == key) return &entry;
    return nullptr;
}

}  // namespace vokla
