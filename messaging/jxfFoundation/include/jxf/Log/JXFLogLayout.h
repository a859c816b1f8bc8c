#pragma once

#include "jxf/JXFBuffer.h"
#include "jxf/JXFFactory.h"
#include "jxf/Log/JXFLogEvent.h"

/// Turns a log record into the bytes of a line. The built-in layouts have no state and may be shared.
class JXF_API JXFLogLayout : public virtual JXFObject {
public:
    /// Appends the line, and the record's blob if it has one, to `buffer`; nothing for an empty pointer.
    virtual void format(const JXFSharedPtr<JXFBuffer<char>>& buffer, const JXFSharedPtr<const JXFLogEvent>& event) = 0;

protected:
    /// The record's local time, as in "2009/03/07 14:05:09.042".
    JXFStringPtr formatDateTime(const JXFSharedPtr<const JXFLogEvent>& event);
};

using IJXFLogLayoutCreator = IJXFCreator<JXFLogLayout>;

/// Makes layouts by class name between jxfInit and jxfDestroy; see JXFFactory for the rules.
class JXF_API JXFLogLayoutFactory {
public:
    JXFLogLayoutFactory() = delete;

    static void registerLogLayoutType(const char* name, IJXFLogLayoutCreator* creator);
    static IJXFLogLayoutCreator* unregisterLogLayoutType(const char* name);
    static JXFSharedPtr<JXFLogLayout> createLayout(const char* name);
    static JXFSharedPtr<JXFLogLayout> createLayout(const std::type_info& type) { return createLayout(type.name()); }

    static void jxfInternalInit();
    static void jxfInternalDestroy(int waitForThreads);
};

/// Gives a layout class with a `className` its place in the factory.
template <class Layout>
class JXFLogLayoutType {
public:
    using JXFLogLayoutCreator = JXFCreator<JXFLogLayout, Layout>;

    static JXFSharedPtr<Layout> createLogLayout() { return jxfMake<Layout>(); }
    static void registerLogLayoutCreator() {
        JXFLogLayoutCreator::registerWith(JXFLogLayoutFactory::registerLogLayoutType);
    }
    static void unregisterLogLayoutCreator() {
        JXFLogLayoutCreator::unregisterWith(JXFLogLayoutFactory::unregisterLogLayoutType);
    }
    static void jxfInternalInit() { registerLogLayoutCreator(); }
    static void jxfInternalDestroy(int) { unregisterLogLayoutCreator(); }
};

/// "message"
class JXF_API JXFLogSimpleLayout : public virtual JXFLogLayout, public JXFLogLayoutType<JXFLogSimpleLayout> {
public:
    static constexpr const char* className = "JXFLogSimpleLayout";

    void format(const JXFSharedPtr<JXFBuffer<char>>& buffer, const JXFSharedPtr<const JXFLogEvent>& event) override;
};

/// "date - message"
class JXF_API JXFLogStandardLayout : public virtual JXFLogLayout, public JXFLogLayoutType<JXFLogStandardLayout> {
public:
    static constexpr const char* className = "JXFLogStandardLayout";

    void format(const JXFSharedPtr<JXFBuffer<char>>& buffer, const JXFSharedPtr<const JXFLogEvent>& event) override;
};

/// "date[ThreadId:n] [logger] Level - message : file : line"
class JXF_API JXFLogDetailedLayout : public virtual JXFLogStandardLayout,
                                     public JXFLogLayoutType<JXFLogDetailedLayout> {
    using Type = JXFLogLayoutType<JXFLogDetailedLayout>;

public:
    static constexpr const char* className = "JXFLogDetailedLayout";

    // The standard layout brings the same names.
    using Type::createLogLayout, Type::registerLogLayoutCreator, Type::unregisterLogLayoutCreator;
    using Type::jxfInternalDestroy, Type::jxfInternalInit, Type::JXFLogLayoutCreator;

    void format(const JXFSharedPtr<JXFBuffer<char>>& buffer, const JXFSharedPtr<const JXFLogEvent>& event) override;
};
