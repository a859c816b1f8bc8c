#include "p2p/settings.h"

#include <optional>

#include "quib/exception.h"
#include "quib/settings.h"

namespace p2p {

namespace {

std::optional<quib::settings> open_key() {
    try {
        return std::optional<quib::settings>(std::in_place, "CallService");
    } catch (const quib::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::uint32_t number_setting(const char* name, std::uint32_t fallback) {
    std::uint32_t value = fallback;
    if (const auto key = open_key()) key->get_dword(name, value, fallback);
    return value;
}

std::string text_setting(const char* name, const std::string& fallback) {
    std::string value = fallback;
    if (const auto key = open_key()) key->get_string(name, value, fallback.c_str());
    return value;
}

void save_setting(const char* name, std::uint32_t value) {
    if (auto key = open_key()) key->set_dword(name, value);
}

}  // namespace p2p
