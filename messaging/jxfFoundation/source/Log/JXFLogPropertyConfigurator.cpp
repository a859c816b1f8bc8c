#include "jxf/Log/JXFLogPropertyConfigurator.h"

#include <fstream>

#include "JXFLogPropertyParser.h"
#include "jxf/JXFException.h"
#include "jxf/Log/JXFLog.h"

namespace {

constexpr const char* rootName = "root";

[[noreturn]] void fail(const std::string& message) { throw JXFException(JXFString::make(message)); }

}  // namespace

void JXFLogPropertyConfigurator::configure(const JXFSharedPtr<JXFPath>& path) {
    const std::string absolutePath = path->getAbsolutePath()->c_str();
    std::ifstream file(absolutePath);
    if (!file || path->isDirectory()) fail("Couldn't find " + absolutePath);

    JXFLogPropertyParser parser("jxflog", *this);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number)
        if (!parser.parse(line)) fail("Parsing error at line " + std::to_string(number) + " of " + absolutePath);
    performAppenderAttachments();
}

void JXFLogPropertyConfigurator::handleRootLoggerConfig(JXFLogLevel level, const Names& appenders) {
    JXFLog::rootLogger()->setLevel(level);
    scheduleAppenderAttachment(JXFString::make(rootName), appenders);
}

void JXFLogPropertyConfigurator::handleLoggerConfig(const Text& logger, const JXFLogLevel* level,
                                                    const Names& appenders) {
    if (level) JXFLog::logger(logger)->setLevel(*level);
    scheduleAppenderAttachment(logger, appenders);
}

void JXFLogPropertyConfigurator::handleLoggerAdditivity(const Text& logger, bool additive) {
    JXFLog::logger(logger)->setIsAdditive(additive);
}

void JXFLogPropertyConfigurator::handleAppenderConfig(const Text& appender, const Text& className) {
    // An unknown class defines nothing, so the first use of the name reports it.
    if (auto created = JXFLogAppenderFactory::createAppender(className->c_str()))
        appenders_.emplace(appender, std::move(created));
}

void JXFLogPropertyConfigurator::handleAppenderOption(const Text& appender, const Text& option, const Text& value) {
    getAppender(appender)->setOption(option, value);
}

void JXFLogPropertyConfigurator::handleLayoutConfig(const Text& appender, const Text& className) {
    getAppender(appender)->setLayout(JXFLogLayoutFactory::createLayout(className->c_str()));
}

JXFSharedPtr<JXFLogAppender> JXFLogPropertyConfigurator::getAppender(const Text& name) const {
    const auto entry = appenders_.find(name);
    if (entry == appenders_.end()) fail(std::string("Unable to find appender ") + name->c_str());
    return entry->second;
}

void JXFLogPropertyConfigurator::scheduleAppenderAttachment(const Text& logger, const Names& appenders) {
    attachments_.emplace_back(logger, appenders);
}

void JXFLogPropertyConfigurator::performAppenderAttachments() const {
    for (const auto& [name, appenders] : attachments_) {
        const auto logger = *name == JXFString(rootName) ? JXFLog::rootLogger() : JXFLog::logger(name);
        for (const Text& appender : appenders) logger->addAppender(getAppender(appender));
    }
}
