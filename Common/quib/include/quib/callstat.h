// The statistics of one call, or of the whole service: texts under numeric keys. Any thread may use a store.
// In stored texts, line breaks become blanks and ";" becomes ",". A null handle stores nothing and reads as empty.
#pragma once

#include <cstdint>
#include <string>

class CStat;
using callstat_handle = CStat*;

callstat_handle callstat_create();
void callstat_destroy(callstat_handle store);

/// Adds to the key's value, after "; " when it has one.
void callstat_addstats(callstat_handle store, std::int32_t key, const char* text);
void callstat_addstats_int(callstat_handle store, std::int32_t key, std::int32_t value);
void callstat_replacestats(callstat_handle store, std::int32_t key, const char* text);
void callstat_replacestats_int(callstat_handle store, std::int32_t key, std::int32_t value);
/// Adds every item of `source` to `destination`.
void callstat_append(callstat_handle destination, callstat_handle source);

/// "key=value&" for the keys below 500 (`short_text`) and for all keys (`full_text`), in the order of the keys. In
/// each value "%", "&" and "=" are written "%25", "%26" and "%3D".
void callstat_getstats(callstat_handle store, std::string& short_text, std::string& full_text);
/// Leaves `text` as it is when the key is absent.
void callstat_getstat(callstat_handle store, std::int32_t key, std::string& text);
/// The media and network items in one line.
void callstat_summary(callstat_handle store, std::string& text);
