/*
 * Formats log events as text at the end of a caller's buffer and ignores a null buffer. The three
 * layouts differ in what surrounds the message: nothing, the time, or the time with thread,
 * logger, level and source position. Binary data, if there is any, follows on a line of its own.
 * Each thread caches its last formatted second, so formatting takes no lock. The factory finds
 * layouts by name between its init and destroy calls.
 */
#include "jxf/Log/JXFLogLayout.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "jxf/Util/JXFTime.h"

namespace {

using Buffer = JXFSharedPtr<JXFBuffer<char>>;
using Event = JXFSharedPtr<const JXFLogEvent>;

constinit JXFFactory<JXFLogLayout>* factory = nullptr;

void put(JXFBuffer<char>& buffer, std::initializer_list<std::string_view> pieces) { buffer.append(pieces); }

std::string_view textOf(const JXFStringPtr& text) { return text ? text->view() : ""; }

/// Valid until the thread's next call. Finding the local time is slow, so it is done once for each second.
std::string_view dateTimeText(std::int64_t timeStamp) {
    constexpr std::int64_t microsecondsPerSecond = 1'000'000;
    // One thread-local object, found once a line.
    struct Shown {
        std::int64_t second = -1;
        std::array<char, 80> text;
        std::size_t length = 0;
    };
    thread_local Shown shown;
    auto& [shownSecond, text, length] = shown;

    // The exchange stores the new second and compares the old one in a single step; the initial -1
    // makes a thread's first line fill the text.
    if (const std::int64_t second = timeStamp / microsecondsPerSecond; std::exchange(shownSecond, second) != second) {
        const auto time = JXFTime::expandTime(timeStamp);
        length = static_cast<std::size_t>(std::snprintf(text.data(), text.size(), "%04d/%02d/%02d %02d:%02d:%02d.%03d",
                                                        time.tm_year, time.tm_month + 1, time.tm_mday, time.tm_hour,
                                                        time.tm_min, time.tm_sec, 0));
    }
    // Only the last three digits change within a second. For 12345678 the remainder 345678 gives
    // 345, written from the right as 5, 4, 3; 7 milliseconds become 007.
    std::int64_t milliseconds = timeStamp % microsecondsPerSecond / 1000;
    for (std::size_t digit = 1; digit <= 3; ++digit, milliseconds /= 10)
        text[length - digit] = static_cast<char>('0' + milliseconds % 10);
    return {text.data(), length};
}

std::string_view levelColumn(JXFLogLevel level) {
    // Each text is padded to the 13 characters of "DetailedDebug" so that messages line up. The
    // order must follow the values of `JXFLogLevel`, which serve as the index; a negative value
    // turns into a huge index and gives "Unknown" as well.
    constexpr std::array columns{"All          ", "DetailedDebug", "Debug        ", "Info         ",
                                 "Warn         ", "Error        ", "Fatal        ", "Off          "};
    const auto index = static_cast<std::size_t>(level);
    return index < columns.size() ? columns[index] : "Unknown      ";
}

void putBlob(JXFBuffer<char>& buffer, const JXFLogEvent& event) {
    if (event.blobLength() > 0)
        put(buffer, {"Blob Data: ", {event.blobData(), static_cast<std::size_t>(event.blobLength())}, "\n"});
}

void endLine(JXFBuffer<char>& buffer, const JXFLogEvent& event) {
    put(buffer, {"\n"});
    putBlob(buffer, event);
}

}  // namespace

JXFStringPtr JXFLogLayout::formatDateTime(const Event& event) {
    return JXFString::make(dateTimeText(event->timeStamp()));
}

void JXFLogSimpleLayout::format(const Buffer& buffer, const Event& event) {
    if (!buffer) return;
    put(*buffer, {textOf(event->message()), "\n"});
    putBlob(*buffer, *event);
}

void JXFLogStandardLayout::format(const Buffer& buffer, const Event& event) {
    if (!buffer) return;
    put(*buffer, {dateTimeText(event->timeStamp()), " - ", textOf(event->message()), "\n"});
    putBlob(*buffer, *event);
}

void JXFLogDetailedLayout::format(const Buffer& buffer, const Event& event) {
    if (!buffer) return;
    // The pieces are views, some into temporaries such as the result of `std::to_string`. Those
    // live until the statement ends, so `put` must stay in the same statement.
    put(*buffer, {dateTimeText(event->timeStamp()), "[ThreadId:", std::to_string(event->threadID()), "] [",
                  textOf(event->name()), "] ", levelColumn(event->level()), " - ", textOf(event->message())});
    if (const auto file = event->file(); !file->isEmpty()) put(*buffer, {" : ", textOf(file)});
    if (event->line() != 0) put(*buffer, {" : ", std::to_string(event->line())});
    endLine(*buffer, *event);
}

void JXFLogLayoutFactory::registerLogLayoutType(const char* name, IJXFLogLayoutCreator* creator) {
    if (factory) factory->add(name, creator);
}

IJXFLogLayoutCreator* JXFLogLayoutFactory::unregisterLogLayoutType(const char* name) {
    return factory ? factory->remove(name) : nullptr;
}

JXFSharedPtr<JXFLogLayout> JXFLogLayoutFactory::createLayout(const char* name) {
    // An appender whose layout is set to this null result writes the bare message, without a line
    // end.
    return factory ? factory->create(name) : nullptr;
}

void JXFLogLayoutFactory::jxfInternalInit() {
    if (!factory) factory = new JXFFactory<JXFLogLayout>;
}

// Clearing the pointer makes a second call harmless and lets a later init start with an empty
// factory.
void JXFLogLayoutFactory::jxfInternalDestroy(int) { delete std::exchange(factory, nullptr); }
