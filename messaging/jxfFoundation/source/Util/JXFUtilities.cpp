#include "jxf/Util/JXFUtilities.h"

#include <poll.h>
#include <termios.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>

#include "IO/JXFFileSystem.h"

namespace {

constexpr std::size_t bytesPerDumpLine = 16;

std::string dumpLine(const unsigned char* bytes, std::size_t count, std::size_t offset) {
    char field[20];
    std::snprintf(field, sizeof field, "%08zX  ", offset);
    std::string line = field;
    std::string characters;
    for (std::size_t index = 0; index < count; ++index) {
        std::snprintf(field, sizeof field, "%02x ", bytes[index]);
        line += field;
        characters += bytes[index] >= ' ' && bytes[index] <= '~' ? static_cast<char>(bytes[index]) : '.';
    }
    for (std::size_t index = count; index < bytesPerDumpLine; ++index) line += "   ";
    return line + "  |" + characters + "|";
}

/// Makes a terminal hand over each key at once, for a scope. Does nothing when standard input is no terminal.
class KeyByKeyMode {
public:
    KeyByKeyMode() : isTerminal_(tcgetattr(STDIN_FILENO, &original_) == 0) {
        termios changed = original_;
        changed.c_lflag &= ~tcflag_t{ICANON};
        changed.c_cc[VMIN] = 1;
        changed.c_cc[VTIME] = 0;
        if (isTerminal_) tcsetattr(STDIN_FILENO, TCSANOW, &changed);
    }
    ~KeyByKeyMode() {
        if (isTerminal_) tcsetattr(STDIN_FILENO, TCSANOW, &original_);
    }
    KeyByKeyMode(const KeyByKeyMode&) = delete;
    KeyByKeyMode& operator=(const KeyByKeyMode&) = delete;

private:
    termios original_{};
    bool isTerminal_;
};

}  // namespace

JXFStringPtr JXFUUID::generate(JXFError& error) {
    if (error.failed()) return nullptr;
    uuid_t uuid = {};
    uuid_generate_random(uuid);
    char text[UUID_STR_LEN];
    uuid_unparse_lower(uuid, text);
    return JXFString::make(text);
}

JXFSharedPtr<JXFBuffer<char>> JXFHexDump::toText(const unsigned char* data, unsigned length) {
    std::string text = "\n";
    for (std::size_t offset = 0; data && offset < length; offset += bytesPerDumpLine) {
        if (offset > 0) text += '\n';
        text += dumpLine(data + offset, std::min(bytesPerDumpLine, length - offset), offset);
    }
    return jxfMake<JXFBuffer<char>>(text.data(), text.size());
}

int JXFPseudoRandom::rand() {
    // A generator of our own: seeding the C library's would disturb a host that uses it.
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device()()};
    const std::lock_guard lock(mutex);
    return static_cast<int>(generator() % (maximum + 1));
}

bool JXFKeyboardInput::hit() {
    const KeyByKeyMode mode;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return jxfRetryOnSignal([&] { return poll(&input, 1, 0); }) > 0 && (input.revents & POLLIN) != 0;
}

char JXFKeyboardInput::getch() {
    const KeyByKeyMode mode;
    char character = '\0';
    return jxfRetryOnSignal([&] { return read(STDIN_FILENO, &character, 1); }) == 1 ? character : '\0';
}
