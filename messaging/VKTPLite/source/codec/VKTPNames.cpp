// The protocol's numbers as they appear in logs.

#include <algorithm>
#include <span>

#include "support/VKTPLogging.h"

namespace {

struct Name {
    std::int64_t number;
    const char* text;
};

#define VKTP_NAME(name, number) {number, #name},
#define VKTP_NAMES(name, alias, number) {number, #name "|" #alias},

constexpr Name commandNames[] = {
#include "vktp/VKTPCommands.def"
};

constexpr Name statusNames[] = {
#include "vktp/VKTPStatuses.def"
};

constexpr Name fieldNames[] = {
#include "vktp/VKTPFields.def"
};

JXFStringPtr nameOf(std::span<const Name> names, std::int64_t number) {
    const auto name = std::ranges::lower_bound(names, number, {}, &Name::number);
    return name != names.end() && name->number == number ? JXFString::make(name->text) : JXFString::make(number);
}

}  // namespace

JXFStringPtr VKTPMessage::commandToString(std::uint16_t command) { return nameOf(commandNames, command); }

JXFStringPtr VKTPMessage::statusToString(int status) { return nameOf(statusNames, status); }

JXFStringPtr VKTPMessage::fieldToString(unsigned field) { return nameOf(fieldNames, field); }

JXFStringPtr VKTPMessage::printPacket(std::uint16_t mode) const {
    std::string text = "VKTP Packet (Version " + std::to_string(getVersion()) + "):\n";
    if (mode > 1) return JXFString::make(text);

    const auto named = [](const JXFStringPtr& name, std::int64_t number) {
        return std::string(name->view()) + " (" + std::to_string(number) + ")";
    };
    text += "    command: " + named(commandToString(getCommand()), getCommand());
    text += ", status: " + named(statusToString(getStatus()), getStatus()) + '\n';
    for (const Field& field : fields_) {
        text += "    " + named(fieldToString(field.code), field.code) + ": ";
        text += isSecretField(field.code) ? maskedValue : field.view().substr(0, field.view().find('\0'));
        text += '\n';
    }
    return JXFString::make(text);
}
