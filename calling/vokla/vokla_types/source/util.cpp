#include "vokla_types/util.h"

#include <algorithm>
#include <fstream>

#include "quib/text.h"

namespace vokla {
namespace {

std::string shift_letters(std::string text, char from, char to) {
    for (char& letter : text) {
        if (letter >= from && letter <= from + ('z' - 'a')) letter = static_cast<char>(letter - from + to);
    }
    return text;
}

std::int32_t read_cpu_speed_mhz() {
    std::int32_t fastest = 0;
    std::ifstream processors("/proc/cpuinfo");
    for (std::string line; std::getline(processors, line);) {
        if (!line.starts_with("cpu MHz")) continue;
        fastest = std::max(fastest, quib::leading_integer(line.substr(line.find(':') + 1)).value_or(0));
    }
    return fastest;
}

}  // namespace

std::string to_lower_copy(std::string text) { return shift_letters(std::move(text), 'A', 'a'); }

std::int32_t get_cpu_speed_mhz() {
    static const std::int32_t speed = read_cpu_speed_mhz();  // The kernel takes milliseconds to answer.
    return speed;
}

}  // namespace vokla
