/*
 * Passes a formatted line on to a target appender if its text holds an inclusion pattern and no
 * exclusion pattern. Patterns are plain substrings. The base class applies this appender's level
 * and layout, then calls `append`, which hands the line to the target's `append` and so bypasses
 * the target's own `doAppend`.
 */
#include "jxf/Log/JXFLogFilterAppender.h"

#include <algorithm>

void JXFLogFilterAppender::setAppender(JXFSharedPtr<JXFLogAppender> target) {
    const std::lock_guard lock(mutex_);
    target_ = std::move(target);
}

void JXFLogFilterAppender::addInclusionPattern(const JXFConstStringPtr& pattern) {
    const std::lock_guard lock(mutex_);
    inclusionPatterns_.push_back(JXFString::make(pattern));
}

void JXFLogFilterAppender::addExclusionPattern(const JXFConstStringPtr& pattern) {
    const std::lock_guard lock(mutex_);
    exclusionPatterns_.push_back(JXFString::make(pattern));
}

void JXFLogFilterAppender::close() {
    const std::lock_guard lock(mutex_);
    if (target_) target_->close();
}

void JXFLogFilterAppender::doAppend(const JXFSharedPtr<const JXFLogEvent>& event) {
    // The base class calls `append`, which locks `mutex_` again on the same thread, so the mutex
    // must be recursive.
    const std::lock_guard lock(mutex_);
    JXFLogAppender::doAppend(event);
}

void JXFLogFilterAppender::append(const Line& line) {
    const std::lock_guard lock(mutex_);
    if (!target_) return;
    const auto text = JXFString::make(line->data());
    const auto holdsOneOf = [&](const auto& patterns) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const auto& one) { return text->find(one) >= 0; });
    };
    // Without inclusion patterns every line qualifies; an exclusion always wins.
    const bool included = inclusionPatterns_.empty() || holdsOneOf(inclusionPatterns_);
    if (included && !holdsOneOf(exclusionPatterns_)) target_->append(line);
}

void JXFLogFilterAppender::setOption(const JXFStringPtr& key, const JXFStringPtr& value) {
    if (isOption(key, "inclusionPattern"))
        addInclusionPattern(value);
    else if (isOption(key, "exclusionPattern"))
        addExclusionPattern(value);
    else
        JXFLogAppender::setOption(key, value);
}
