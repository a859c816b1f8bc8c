#include "reliable/VKTPReliableLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "jxf/JXFMemoryContainer.h"
#include "reliable/VKTPMsgSeq.h"
#include "support/VKTPText.h"

namespace {

constexpr const char* ownLoggerName = "com.vktp.reliablemessaging";

std::atomic<unsigned> nextInstanceNumber = 0;

const char* flag(bool value) { return value ? "true" : "false"; }

void displaySettings(const VKTPReliableLog& log, const char* which, const char* separator,
                     const VKTPReliableMessagingSettings& settings) {
    JXF_LOG_INFO(
        log,
        "(displayReliableMessagingSettings) %s reliable messaging settings: enable = %s, resend timeout = %d, "
        "delay UI retries warning timeout = %d%s give up timeout = %d, log out timeout = %d, number of retries "
        "= %d, min receive queue size = %d, and max receive queue size = %d, show UI retries = %s, show UI "
        "give up = %s, show UI out of range = %s, enable add resend field = %s, enable minimize too many "
        "retries warning = %s, number of UI retries failure = %d, number of UI retries success = %d and "
        "enable case insensitive matching = %s",
        which, flag(settings.enable()), settings.sendTimeOut(), settings.uiRetriesTimeOut(), separator,
        settings.giveUpTimeOut(), settings.logOutTimeOut(), settings.numberRetries(), settings.minSizeReceiveQueue(),
        settings.maxSizeReceiveQueue(), flag(settings.showUIRetries()), flag(settings.showUIGiveUp()),
        flag(settings.showUIOutOfRange()), flag(settings.enableAddResendField()),
        flag(settings.enableMinimizeTooManyRetriesWarning()), settings.numberOfUIRetriesFailure(),
        settings.numberOfUIRetriesSuccess(), flag(settings.enableCaseInsensitiveMatching()));
}

/// The text, or as much of it as `longest` bytes, and how long it was.
std::string cut(std::string_view text, std::size_t longest) {
    if (text.size() <= longest) return std::string(text);
    return std::string(text.substr(0, longest)) + "... (" + std::to_string(text.size()) + " bytes)";
}

void logField(const VKTPReliableLog& log, unsigned code, std::string_view value) {
    const int length = static_cast<int>(value.size());
    // A peer chooses these, and could fill the log with them; a zero byte would end the text before its rest.
    constexpr std::size_t longestShown = 64;
    const std::string shown = printable(cut(value, longestShown));
    switch (code) {
        // What the user wrote, and the id that admits a peer to a direct connection.
        case VKTP_FLD_MSG:
        case VKTP_FLD_SESSION_ID: return log.logFormat(JXFLogLevel::Info, "==> %u: (%d bytes)", code, length);
        case VKTP_FLD_MSG_SEQ:
        case VKTP_FLD_MSG_ACK:
            if (parseMsgSeq(value)) break;
            return log.logFormat(JXFLogLevel::Info, "==> %u(invalid): %s", code, shown.c_str());
        case VKTP_FLD_CURRENT_ID:
        case VKTP_FLD_SENDER:
        case VKTP_FLD_TARGET_USER:
        case VKTP_FLD_RESEND_COUNT: break;
        default: return;
    }
    log.logFormat(JXFLogLevel::Info, "==> %u: %s", code, shown.c_str());
}

}  // namespace

VKTPReliableLog::VKTPReliableLog() : instanceNumber_(nextInstanceNumber++) {}

void VKTPReliableLog::attachTo(const JXFConstStringPtr& loggerName) {
    logger_ = isBlank(loggerName) ? nullptr : JXFLog::logger(ownLoggerName);
    if (logger_ && loggerName->view() != ownLoggerName) logger_->setParent(JXFLog::logger(loggerName));
}

void VKTPReliableLog::logFormat(JXFLogLevel level, const char* format, ...) const {
    if (!isEnabledFor(level)) return;
    char* text = nullptr;
    va_list arguments;
    va_start(arguments, format);
    const int length = vasprintf(&text, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    const JXFMemoryContainer owner(text);
    // Names and values come from peers, and a line end among them would forge a line of our own; a name of any length
    // would take a line as long. Our own lines are shorter.
    constexpr std::size_t longestLine = 768;
    logger_->logFormat(level, "%u: %s", instanceNumber_, cut(printable(text), longestLine).c_str());
}

void VKTPReliableLog::displayReliableMessagingSettings(const VKTPReliableMessagingSettings& current,
                                                       const VKTPReliableMessagingSettings* requested) const {
    displaySettings(*this, "Current", ",", current);
    if (requested) displaySettings(*this, "New", "", *requested);
}

void VKTPReliableLog::logMessageContent(const VKTPMessage& message, bool sent, unsigned notifierID,
                                        unsigned defaultID) const {
    const bool isOurs = message.getCommand() == OES_USER_HAS_MSG || message.getCommand() == OES_MSGACK;
    if (!isOurs || !isEnabledFor(JXFLogLevel::Info)) return;

    JXF_LOG_INFO(*this, "***** begin message content *****");
    JXF_LOG_INFO(*this, "(%s) message(%u/%u): current notifier ID (%d) and default notifier ID (%d)", sent ? "S" : "R",
                 message.getCommand(), message.getStatus(), notifierID, defaultID);
    for (unsigned position = 0; position < message.getNumberOfFields(); ++position)
        logField(*this, message.getFieldTypeAt(position), message.getFieldBytesAt(position));
    JXF_LOG_INFO(*this, "***** end message content *****");
}

void VKTPReliableLog::logProcessingTime(const char* operation, JXFClock::time_point start) const {
    if (!isEnabledFor(JXFLogLevel::Warn)) return;
    // In microseconds, every message would earn a warning.
    const auto elapsed = std::chrono::floor<std::chrono::milliseconds>(JXFClock::now() - start);
    if (elapsed.count() != 0) JXF_LOG_WARN(*this, "(%s) processing time = %f seconds.", operation, inSeconds(elapsed));
}
