#include "quib/exception.h"

#include <cstdio>
#include <string_view>

#include "quib/text.h"

namespace quib {
namespace {

constexpr std::size_t message_size = 512;

// "./Common/quib/source/settings.cpp" is known as "Common/quib/source/settings".
std::string project_path(std::string_view file) {
    file.remove_prefix(std::min(file.find_first_not_of("./"), file.size()));
    return std::string(file.substr(0, file.rfind('.')));
}

}  // namespace

void error_site::raise(const char* message_format, ...) const {
    char message[message_size];
    va_list arguments;
    va_start(arguments, message_format);
    std::vsnprintf(message, sizeof message, message_format, arguments);
    va_end(arguments);

    if (log_.component) {
        log_.error("\r\n\r\n~~~~~~~**####**####**####****####~~~~~~ exception: %s: %s\r\n\r\n",
                   format("%s(%d)\r\n", project_path(file_).c_str(), line_).c_str(), message);
    }
    throw exception(message);
}

}  // namespace quib
