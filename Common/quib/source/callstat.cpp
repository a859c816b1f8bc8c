#include "quib/callstat.h"

#include <map>
#include <mutex>
#include <string_view>

#include "quib/exception.h"

class CStat {
public:
    using items = std::map<std::int32_t, std::string>;
    enum mode { add, replace };

    void store(mode how, std::int32_t key, std::string text) {
        for (char& c : text) {
            if (c == '\r' || c == '\n') c = ' ';
            if (c == ';') c = ',';
        }
        const std::lock_guard lock(mutex_);
        const auto [item, is_new] = items_.try_emplace(key);
        std::string& value = item->second;
        if (is_new || how == replace) {
            value = std::move(text);
        } else {
            value.append("; ").append(text);
            if (value.size() > longest_history) drop_oldest(value);
        }
    }

    items snapshot() const {
        const std::lock_guard lock(mutex_);
        return items_;
    }

private:
    // Each registration adds the server's address to the service's store, which lives as long as the service: a
    // server that drops every registration at once would grow it without end. This holds a long call's history.
    static constexpr std::size_t longest_history = 4096;

    /// Keeps the newest whole items that fit.
    static void drop_oldest(std::string& value) {
        const std::size_t kept_from = value.find("; ", value.size() - longest_history);
        value.erase(0, kept_from == std::string::npos ? value.size() - longest_history : kept_from + 2);
    }

    mutable std::mutex mutex_;
    items items_;
};

namespace {

using quib::logger;

constexpr std::int32_t first_detailed_key = 500;

constexpr std::pair<const char*, std::int32_t> summary_items[] = {
    {"AUDIO: [", 559},      {"AUDIO LEVEL: [", 558}, {"DECODING: [", 555}, {"ENCODING: [", 554},
    {"LOCAL RTCP: [", 556}, {"REMOTE RTCP: [", 557}, {"NETWORK: [", 802}};

// A value in a report may hold any text, a caller's name among them: the characters that would end its item, or
// begin a new one, are escaped as in a URL's query, so that the reader splits the report back into what was stored.
std::string report_item(std::int32_t key, std::string_view value) {
    std::string item = std::to_string(key) + '=';
    for (const char c : value) {
        switch (c) {
            case '%': item += "%25"; break;
            case '&': item += "%26"; break;
            case '=': item += "%3D"; break;
            default: item += c;
        }
    }
    return item += '&';
}

void store_text(const char* function, CStat* store, CStat::mode how, std::int32_t key, const char* text) {
    if (!text) text = "";
    if (store)
        store->store(how, key, text);
    else
        logger(function).warning("Ignoring stats %d - %s, since No handle set as yet.", key, text);
}

}  // namespace

callstat_handle callstat_create() { return new CStat; }

void callstat_destroy(callstat_handle store) { delete store; }

void callstat_addstats(callstat_handle store, std::int32_t key, const char* text) {
    store_text(__func__, store, CStat::add, key, text);
}

void callstat_addstats_int(callstat_handle store, std::int32_t key, std::int32_t value) {
    store_text(__func__, store, CStat::add, key, std::to_string(value).c_str());
}

void callstat_replacestats(callstat_handle store, std::int32_t key, const char* text) {
    store_text(__func__, store, CStat::replace, key, text);
}

void callstat_replacestats_int(callstat_handle store, std::int32_t key, std::int32_t value) {
    store_text(__func__, store, CStat::replace, key, std::to_string(value).c_str());
}

void callstat_append(callstat_handle destination, callstat_handle source) {
    if (!destination || !source) {
        return logger(__func__).error("Invalid source(%p) & destination(%p) handles.", static_cast<void*>(source),
                                      static_cast<void*>(destination));
    }
    for (const auto& [key, text] : source->snapshot()) destination->store(CStat::add, key, text);
}

void callstat_getstats(callstat_handle store, std::string& short_text, std::string& full_text) {
    short_text.clear();
    full_text.clear();
    if (!store) return;
    for (const auto& [key, text] : store->snapshot()) {
        const std::string item = report_item(key, text);
        full_text += item;
        if (key < first_detailed_key) short_text += item;
    }
    logger("CStat::getstats").status("Aggregate stats:\r\n%s", full_text.c_str());
}

void callstat_getstat(callstat_handle store, std::int32_t key, std::string& text) {
    if (!store) return text.clear();
    const CStat::items items = store->snapshot();
    if (const auto item = items.find(key); item != items.end()) text = item->second;
}

void callstat_summary(callstat_handle store, std::string& text) {
    text.clear();
    if (!store) return;
    CStat::items items = store->snapshot();
    for (const auto& [label, key] : summary_items)
        text.append(text.empty() ? "" : "; ").append(label).append(items[key]).append("]");
}
