#include "jxf/Log/JXFLogLogger.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "JXFScopeExit.h"
#include "Log/JXFLogSpares.h"
#include "jxf/Log/JXFLogAppender.h"
#include "jxf/Threads/JXFThread.h"
#include "jxf/Util/JXFTime.h"

namespace {

constexpr std::size_t usualLineLength = 512;

using ShortText = std::array<char, usualLineLength>;

/// Writes one number as vsnprintf writes it without flags, width or precision.
template <class Number>
std::string_view digitsOf(std::array<char, 24>& room, Number value, char conversion) {
    const int base = conversion == 'x' || conversion == 'X' ? 16 : 10;
    char* const end = std::to_chars(room.data(), room.data() + room.size(), value, base).ptr;
    if (conversion == 'X')
        std::transform(room.data(), end, room.data(),
                       [](char digit) { return static_cast<char>(std::toupper(static_cast<unsigned char>(digit))); });
    return {room.data(), static_cast<std::size_t>(end - room.data())};
}

/// Formats as vsnprintf does, for the formats of most lines: the conversions d, i, u, x, X, s, c and %, with the
/// lengths l, ll and z, and nothing else. False, with some of the arguments taken, for any other format and for text
/// that needs more room; the caller then leaves it to vsnprintf.
[[gnu::format(printf, 3, 0)]] bool formatPlainly(ShortText& text, std::size_t& length, const char* format,
                                                 va_list arguments) {
    char* out = text.data();
    char* const end = text.data() + text.size() - 1;  // the terminator's place
    const auto put = [&](std::string_view piece) {
        if (static_cast<std::size_t>(end - out) < piece.size()) return false;
        out = std::copy(piece.begin(), piece.end(), out);
        return true;
    };
    std::array<char, 24> digits;
    for (const char* next = format;;) {
        const char* const percent = std::strchr(next, '%');
        if (!put(percent ? std::string_view(next, static_cast<std::size_t>(percent - next)) : next)) return false;
        if (!percent) break;
        const char* spec = percent + 1;
        int longs = 0;
        bool sized = false;
        for (; *spec == 'l' && longs < 2; ++spec) ++longs;
        if (longs == 0 && *spec == 'z') sized = (++spec, true);
        const bool plain = longs == 0 && !sized;
        const char conversion = *spec;
        std::string_view piece;
        if (conversion == '%' && plain) {
            piece = "%";
        } else if (conversion == 'c' && plain) {
            digits[0] = static_cast<char>(va_arg(arguments, int));
            piece = {digits.data(), 1};
        } else if (conversion == 's' && plain) {
            const char* const string = va_arg(arguments, const char*);
            piece = string ? string : "(null)";
        } else if (conversion == 'd' || conversion == 'i') {
            piece = sized        ? digitsOf(digits, va_arg(arguments, std::make_signed_t<std::size_t>), conversion)
                    : longs == 2 ? digitsOf(digits, va_arg(arguments, long long), conversion)
                    : longs == 1 ? digitsOf(digits, va_arg(arguments, long), conversion)
                                 : digitsOf(digits, va_arg(arguments, int), conversion);
        } else if (conversion == 'u' || conversion == 'x' || conversion == 'X') {
            piece = sized        ? digitsOf(digits, va_arg(arguments, std::size_t), conversion)
                    : longs == 2 ? digitsOf(digits, va_arg(arguments, unsigned long long), conversion)
                    : longs == 1 ? digitsOf(digits, va_arg(arguments, unsigned long), conversion)
                                 : digitsOf(digits, va_arg(arguments, unsigned), conversion);
        } else {
            return false;
        }
        if (!put(piece)) return false;
        next = spec + 1;
    }
    *out = '\0';
    length = static_cast<std::size_t>(out - text.data());
    return true;
}

/// The formatted text, in `shortText` or else in `longText`; empty when there is none.
[[gnu::format(printf, 3, 0)]] std::string_view formatMessage(ShortText& shortText, std::string& longText,
                                                             const char* format, va_list arguments) {
    std::size_t plainLength = 0;
    va_list plainPass;
    va_copy(plainPass, arguments);
    const bool plain = formatPlainly(shortText, plainLength, format, plainPass);
    va_end(plainPass);
    if (plain) return {shortText.data(), plainLength};

    va_list firstPass;
    va_copy(firstPass, arguments);
    const int length = std::vsnprintf(shortText.data(), shortText.size(), format, firstPass);
    va_end(firstPass);
    if (length < 1) return {};
    if (static_cast<std::size_t>(length) < shortText.size())
        return {shortText.data(), static_cast<std::size_t>(length)};

    longText.assign(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(longText.data(), longText.size() + 1, format, arguments);
    return longText;
}

/// The calling thread's last record, kept for its next line. The flag rather than a further owner marks it out while
/// appenders have it, which spares two atomic counts a line.
struct SpareRecord {
    JXFSharedPtr<const JXFLogEvent> owner;
    JXFLogEvent* record = nullptr;  // the owner's, for renewing
    bool out = false;
};

thread_local SpareRecord spareRecord;
/// A thread's lines mostly reach appenders that let go of them at once, so the string of its last line is refilled
/// once nobody holds it any longer.
thread_local JXFStringPtr spareText;

}  // namespace

constinit std::atomic<std::uint32_t> JXFLogThresholdCache::generation_{1};

JXFLogEvent::JXFLogEvent() : JXFLogEvent(nullptr, JXFLogLevel::All, {}) {}

JXFLogEvent::JXFLogEvent(JXFLogLogger* logger, JXFLogLevel level, JXFStringPtr message, const char* blobData,
                         int blobLength, const char* file, int line) {
    renew(logger, level, std::move(message), blobData, blobLength, file, line);
}

void JXFLogEvent::renew(JXFLogLogger* logger, JXFLogLevel level, JXFStringPtr message, const char* blobData,
                        int blobLength, const char* file, int line) {
    logger_ = logger;
    level_ = level;
    message_ = message ? std::move(message) : JXFString::make("");
    blobData_ = blobData;
    blobLength_ = blobData ? blobLength : 0;
    // A reused record mostly comes back from the same source file.
    if (!file)
        file_ = nullptr;
    else if (!file_ || file_->view() != file)
        file_ = JXFString::make(file);
    line_ = static_cast<unsigned>(line);
    threadID_ = static_cast<std::uint64_t>(JXFThread::getCurrentThreadId());
    timeStamp_ = JXFTime::now();
}

JXFStringPtr JXFLogEvent::name() const { return logger_ ? logger_->name() : file(); }

JXFStringPtr JXFLogEvent::file() const { return file_ ? file_ : JXFString::make(""); }

JXFLogLogger::JXFLogLogger() = default;

JXFLogLogger::JXFLogLogger(const JXFConstStringPtr& name)
    : name_(name ? std::optional<std::string>(name->view()) : std::nullopt) {}

JXFLogLogger::~JXFLogLogger() {
    // Its children have lost their parent. A logger that enabled nothing changes nothing for them.
    if (threshold() != JXFLogThresholdCache::disabled) JXFLogThresholdCache::invalidateAll();
}

JXFStringPtr JXFLogLogger::name() const { return name_ ? JXFString::make(name_->c_str()) : nullptr; }

JXFWeakPtr<JXFLogLogger> JXFLogLogger::parent() const {
    const std::lock_guard lock(parentLock_);
    return parent_;
}

JXFSharedPtr<JXFLogLogger> JXFLogLogger::liveParent() const {
    const std::lock_guard lock(parentLock_);
    return parent_.lock();
}

void JXFLogLogger::setParent(JXFWeakPtr<JXFLogLogger> parent) {
    for (auto ancestor = parent.lock(); ancestor; ancestor = ancestor->parent().lock())
        if (ancestor.get() == this) return;
    {
        // `parent` takes the old pointer, which lets go of its lifeline after the lock.
        const std::lock_guard lock(parentLock_);
        std::swap(parent_, parent);
    }
    JXFLogThresholdCache::invalidateAll();
}

void JXFLogLogger::setLevel(JXFLogLevel level) {
    level_ = level;
    JXFLogThresholdCache::invalidateAll();
}

int JXFLogLogger::threshold() const {
    if (const JXFLogLevel own = level_; own != JXFLogLevel::Inherit) return static_cast<int>(own);
    const auto ancestor = liveParent();
    return ancestor ? ancestor->threshold() : JXFLogThresholdCache::disabled;
}

void JXFLogLogger::addAppender(const JXFSharedPtr<JXFLogAppender>& appender) {
    const std::lock_guard lock(appendersMutex_);
    if (appender && std::find(appenders_.begin(), appenders_.end(), appender) == appenders_.end())
        appenders_.push_back(appender);
    hasAppenders_ = !appenders_.empty();
}

void JXFLogLogger::removeAppender(const JXFSharedPtr<JXFLogAppender>& appender) {
    const std::lock_guard lock(appendersMutex_);
    std::erase(appenders_, appender);
    hasAppenders_ = !appenders_.empty();
}

void JXFLogLogger::removeAllAppenders() {
    const std::lock_guard lock(appendersMutex_);
    closeMyAppenders();
    appenders_.clear();
    hasAppenders_ = false;
}

void JXFLogLogger::closeAllAppenders() {
    closeMyAppenders();
    if (const auto ancestor = parent().lock()) ancestor->closeAllAppenders();
}

void JXFLogLogger::closeMyAppenders() const {
    const std::lock_guard lock(appendersMutex_);
    for (const auto& appender : appenders_) appender->close();
}

void JXFLogLogger::flush() {
    const std::lock_guard lock(appendersMutex_);
    for (const auto& appender : appenders_) appender->flush();
}

void JXFLogLogger::log(JXFLogLevel level, JXFStringPtr message, const char* blobData, int blobLength, const char* file,
                       int line) {
    if (!isEnabledFor(level)) return;
    // The thread's last record is renewed unless an appender has kept it. A line logged while it is out, from inside
    // an appender, gets a record of its own.
    SpareRecord& spare = spareRecord;
    if (spare.out) {
        callAllAppenders(jxfMake<JXFLogEvent>(this, level, std::move(message), blobData, blobLength, file, line));
    } else {
        // The owner, not the raw pointer, says whether there is a record: a line logged from an exit handler comes
        // after the thread's storage has been destroyed, which empties the owner but leaves the pointer.
        if (spare.owner && spare.owner->strongReferenceCount() == 1) {
            spare.record->renew(this, level, std::move(message), blobData, blobLength, file, line);
        } else {
            auto made = jxfMake<JXFLogEvent>(this, level, std::move(message), blobData, blobLength, file, line);
            spare.record = made.get();
            spare.owner = std::move(made);
        }
        spare.out = true;
        const JXFScopeExit back([&spare] { spare.out = false; });
        callAllAppenders(spare.owner);
        // Nobody else can reach a record that is back in the spare's hands, and its text is free for the next line.
        if (spare.owner->strongReferenceCount() == 1) spare.record->message_ = nullptr;
    }
    if (level >= JXFLogLevel::Warn) flush();
}

void JXFLogLogger::callAllAppenders(const JXFSharedPtr<const JXFLogEvent>& event) const {
    callMyAppenders(event);
    // Only the logger that made the line decides; its ancestors' additivity plays no part.
    if (!additive_) return;
    for (auto ancestor = liveParent(); ancestor; ancestor = ancestor->liveParent()) ancestor->callMyAppenders(event);
}

void JXFLogLogger::callMyAppenders(const JXFSharedPtr<const JXFLogEvent>& event) const {
    if (!hasAppenders_) return;
    const std::lock_guard lock(appendersMutex_);
    for (const auto& appender : appenders_) appender->doAppend(event);
}

void JXFLogLogger::logFormat(JXFLogLevel level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatWithVList(level, nullptr, 0, format, arguments);
    va_end(arguments);
}

void JXFLogLogger::logFormatWithParms(JXFLogLevel level, const char* file, int line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatWithVList(level, file, line, format, arguments);
    va_end(arguments);
}

void JXFLogLogger::logFormatWithVList(JXFLogLevel level, const char* file, int line, const char* format,
                                      va_list arguments) {
    if (!isEnabledFor(level)) return;
    ShortText shortText;
    std::string longText;
    if (const auto text = formatMessage(shortText, longText, format, arguments); !text.empty())
        log(level, lineText(text), nullptr, 0, file, line);
}

JXFStringPtr JXFLogLogger::lineText(std::string_view text) {
    JXFStringPtr& spare = spareText;
    if (spare && spare->reuse(text)) return spare;
    return spare = JXFString::make(text);
}

void jxfLogLoggerReleaseSpares() {
    if (spareRecord.out) return;
    spareRecord.owner = nullptr;
    spareRecord.record = nullptr;
    spareText = nullptr;
}
