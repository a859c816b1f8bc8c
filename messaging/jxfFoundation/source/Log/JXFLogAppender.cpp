#include "jxf/Log/JXFLogAppender.h"

#include <cstdio>
#include <utility>

#include "JXFScopeExit.h"
#include "Log/JXFLogSpares.h"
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

/// The calling thread's buffer for a line, emptied for each, unless an appender has kept it. The flag rather than a
/// further owner marks it out, and the two owners have the types that layouts and appenders take, which spares the
/// atomic counts of a copy.
struct KeptLine {
    JXFSharedPtr<JXFBuffer<char>> forLayout;
    JXFLogAppender::Line forAppender;
    bool out = false;
};

thread_local KeptLine keptLine;

}  // namespace

void JXFLogAppender::doAppend(const JXFSharedPtr<const JXFLogEvent>& event) {
    if (event->level() < level_) return;
    if (!layout_) return append(event->message()->toUTF8());

    // A line logged while the thread's buffer is out, from inside a layout or an appender, gets a new one.
    KeptLine& kept = keptLine;
    if (kept.out) {
        auto line = jxfMake<JXFBuffer<char>>(lineGrowthStep);
        layout_->format(line, event);
        return append(Line(std::move(line)));
    }
    if (kept.forLayout && kept.forLayout->strongReferenceCount() == 2) {
        kept.forLayout->clear();
    } else {
        kept.forLayout = jxfMake<JXFBuffer<char>>(lineGrowthStep);
        kept.forAppender = kept.forLayout;
    }
    kept.out = true;
    const JXFScopeExit back([&kept] { kept.out = false; });
    layout_->format(kept.forLayout, event);
    append(kept.forAppender);
}

void jxfLogAppenderReleaseSpares() {
    if (keptLine.out) return;
    keptLine.forAppender = nullptr;
    keptLine.forLayout = nullptr;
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
