#include "vktp/VKTPIdentity.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "support/VKTPText.h"

namespace {

template <class Items, class TextOf>
JXFStringPtr joinWithCommas(const Items& items, TextOf textOf) {
    std::string joined;
    for (const auto& item : items) joined.append(utf8(textOf(item))).push_back(',');
    if (!joined.empty()) joined.pop_back();
    return JXFString::make(joined);
}

/// Takes the text in front of `delimiter`, or all of it, and the delimiter off `text`.
std::string_view takeUpTo(std::string_view& text, char delimiter) {
    const std::string_view taken = text.substr(0, text.find(delimiter));
    text.remove_prefix(std::min(taken.size() + 1, text.size()));
    return taken;
}

}  // namespace

bool VKTPIdentity::less::operator()(const JXFSharedPtr<const VKTPIdentity>& a,
                                    const JXFSharedPtr<const VKTPIdentity>& b) const {
    return b && (!a || a->compare(b) < 0);
}

VKTPIdentityPtr VKTPIdentity::make(const JXFConstStringPtr& name, VKTP_CloudType cloud) {
    auto identity = jxfMake<VKTPIdentity>();
    identity->setUsername(name);
    identity->setCloud(cloud);
    return identity;
}

VKTPIdentityPtr VKTPIdentity::clone() const {
    auto copy = make(username_, cloud_);
    // A string converts itself on first use, which readers must not race for.
    copy->username_->toUnicode();
    copy->username_->toUTF8();
    return copy;
}

int VKTPIdentity::compare(const JXFSharedPtr<const VKTPIdentity>& other) const {
    if (!other) return 1;
    if (const int order = username_->compare(*other->username_)) return order;
    using Limits = std::numeric_limits<int>;
    return static_cast<int>(
        std::clamp<std::int64_t>(std::int64_t{cloud_} - other->cloud_, Limits::min(), Limits::max()));
}

bool operator==(const VKTPIdentityPtr& a, const VKTPIdentityPtr& b) { return a ? a->compare(b) == 0 : !b; }

bool operator<(const VKTPIdentityPtr& a, const VKTPIdentityPtr& b) { return VKTPIdentity::less()(a, b); }

unsigned VKTPIdentityList::loadCommaString(const JXFConstStringPtr& text) {
    const auto names = splitAtCommas(utf8(text));
    identities_.clear();
    for (const JXFStringPtr& name : names) pushBack(VKTPIdentity::make(name));
    return numIdentities();
}

JXFStringPtr VKTPIdentityList::createCommaString() const {
    return joinWithCommas(identities_, [](const VKTPIdentityPtr& user) { return user ? user->username() : nullptr; });
}

unsigned VKTPStringList::loadCommaString(const JXFConstStringPtr& text) {
    strings_ = splitAtCommas(utf8(text));
    return numStrings();
}

JXFStringPtr VKTPStringList::createCommaString() const { return joinWithCommas(strings_, std::identity()); }

unsigned VKTPGroupItemList::loadFromStringList(const JXFConstStringPtr& text) {
    const unsigned before = numItems();
    for (std::string_view rest = utf8(text); !rest.empty();) {
        const std::string_view name = takeUpTo(rest, ':');
        const std::string_view buddies = takeUpTo(rest, '\n');
        if (name.empty() || buddies.empty()) continue;

        const auto group = jxfMake<VKTPGroupItem>();
        group->setDisplayName(JXFString::make(name));
        group->users()->loadCommaString(JXFString::make(buddies));
        pushBack(group);
    }
    return numItems() - before;
}
