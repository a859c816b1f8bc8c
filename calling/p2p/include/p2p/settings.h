// Values below the "CallService" key. Where no settings root is published, reads give the fallback and writes are lost.
#pragma once

#include <cstdint>
#include <string>

namespace p2p {

std::uint32_t number_setting(const char* name, std::uint32_t fallback);
/// An empty value also gives the fallback.
std::string text_setting(const char* name, const std::string& fallback);
void save_setting(const char* name, std::uint32_t value);

}  // namespace p2p
