#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rmp/counted_string.h"

struct extension_entry {
    counted_string name;
    counted_string value;
};

/// The form in which name and value pairs cross the services' C interfaces. The receiver copies what it keeps.
struct extension_list {
    std::int32_t count;
    const extension_entry* entries;

    std::span<const extension_entry> view() const {
        return {entries, entries && count > 0 ? static_cast<std::size_t>(count) : 0};
    }
};

/// Extension headers, body parts or media attributes, in the order of their names (which have case). Several entries
/// of one name keep the order in which they came. A value may be a list of items: "pstn=yes; did=555".
class orsolo_extension_helper {
public:
    using entries = std::multimap<std::string, std::string, std::less<>>;
    using value_type = entries::value_type;
    using const_iterator = entries::const_iterator;

    orsolo_extension_helper() = default;
    explicit orsolo_extension_helper(const extension_list& list);

    /// Reads the first entry of that name, or one `parameter` of it. When it is absent `value` stays as it is.
    bool get(std::string& value, std::string_view name, std::string_view parameter = {}) const;
    /// True when the text is there; `value` changes only when that starts with a number.
    bool get(std::int32_t& value, std::string_view name, std::string_view parameter = {}) const;

    /// Adds an entry, or with a `parameter` an item to the first entry of that name. Without a parameter a name that
    /// is here already keeps its value. False for an empty name.
    bool add(std::string_view value, std::string_view name, std::string_view parameter = {});
    bool add(std::int32_t value, std::string_view name, std::string_view parameter = {});
    /// Adds a further entry, also under a name that is here already: for lists whose names repeat, such as a
    /// medium's candidates or the extension headers of a received message. False for an empty name.
    bool add_entry(std::string_view value, std::string_view name);
    /// Adds the entries whose names are not here yet.
    void add_all(const orsolo_extension_helper& other);
    /// Adds every entry, also under names that are here already.
    void append(const orsolo_extension_helper& other);

    /// The C form. It is valid until this object changes, ends or is asked again.
    extension_list get_list() const;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    bool contains(std::string_view name) const { return entries_.contains(name); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool operator==(const orsolo_extension_helper& other) const { return entries_ == other.entries_; }

private:
    entries entries_;
    mutable std::vector<extension_entry> list_;
};

namespace vokla {

/// Whether "O-PSTN-Info" marks a telephone call.
bool is_pstn_call(const orsolo_extension_helper& headers);
/// The "conf-id" of "O-Conf-Info", or the empty text.
void get_conf_id(const orsolo_extension_helper& headers, std::string& id);
/// The first entry of exactly that name, or null.
const extension_entry* find_key_value(std::string_view key, const extension_list& list);

}  // namespace vokla
