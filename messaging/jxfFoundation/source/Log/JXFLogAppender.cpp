#include "jxf/Log/JXFLogAppender.h"

#include <cstdio>
#include <utility>

#include "jxf/JXFException.h"

namespace {

constinit JXFFactory<JXFLogAppender>* factory = nullptr;

}  // namespace

JXFLogAppender::JXFLogAppender() : JXFLogAppender(JXFString::make("")) {}

JXFLogAppender::JXFLogAppender(JXFStringPtr name)
    : name_(std::move(name)), layout_(JXFLogStandardLayout::createLogLayout()) {}

namespace {

// Room for the usual line, so that formatting one seldom grows the buffer.
constexpr unsigned lineGrowthStep = 512;

/// The calling thread's buffer for a line, empty, unless an appender has kept it or is still writing it (when a line
/// is logged while another is appended); then a new one.
JXFSharedPtr<JXFBuffer<char>> emptyLine() {
    [[gnu::tls_model("initial-exec")]] thread_local JXFSharedPtr<JXFBuffer<char>> kept;
    if (!kept || kept->strongReferenceCount() != 1) {
        kept = jxfMake<JXFBuffer<char>>(lineGrowthStep);
    } else {
        kept->clear();
    }
    return kept;
}

}  // namespace

void JXFLogAppender::doAppend(const JXFSharedPtr<const JXFLogEvent>& event) {
    if (event->level() < level_) return;
    if (!layout_) return append(event->message()->toUTF8());

    auto line = emptyLine();
    layout_->format(line, event);
    // Moved into the type that appenders take: the line stays out while it is appended, at no further count.
    append(Line(std::move(line)));
}

bool JXFLogAppender::isOption(const JXFStringPtr& key, const char* option) {
    return key && key->compareNoCase(JXFString(option)) == 0;
}

void JXFLogAppender::setOption(const JXFStringPtr& key, const JXFStringPtr& value) {
    if (isOption(key, "name"))
        setName(value);
    else if (isOption(key, "layout"))
        setLayout(JXFLogLayoutFactory::createLayout(value ? value->c_str() : nullptr));
    else if (isOption(key, "level"))
        setLevel(JXFLogLevelConverter::fromString(value));
    else
        throw JXFFatalException(JXFString::make("Unable to set appender option ") + key);
}

void JXFLogConsoleAppender::append(const Line& line) {
    if (line->length() > 0) std::fputs(line->data(), stderr);
}

void JXFLogAppenderFactory::registerLogAppenderType(const char* name, IJXFLogAppenderCreator* creator) {
    if (factory) factory->add(name, creator);
}

IJXFLogAppenderCreator* JXFLogAppenderFactory::unregisterLogAppenderType(const char* name) {
    return factory ? factory->remove(name) : nullptr;
}

JXFSharedPtr<JXFLogAppender> JXFLogAppenderFactory::createAppender(const char* name) {
    return factory ? factory->create(name) : nullptr;
}

void JXFLogAppenderFactory::jxfInternalInit() {
    if (!factory) factory = new JXFFactory<JXFLogAppender>;
}

void JXFLogAppenderFactory::jxfInternalDestroy(int) { delete std::exchange(factory, nullptr); }
