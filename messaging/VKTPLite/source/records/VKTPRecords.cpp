// The few operations of the records that do more than store a value.

#include <cmath>
#include <iterator>

#include "support/VKTPText.h"
#include "vktp/VKTPApplicationRecords.h"
#include "vktp/VKTPLoginRecords.h"
#include "vktp/VKTPUserRecords.h"

namespace {

constexpr int highestDNDStatus = 2;
constexpr int highestLinkType = 4;
constexpr std::size_t longestVersionText = 49;

// A number outside 0 to highest becomes 0. With a highest of 2, "2" stays 2 while "3" and "-1"
// give 0.
int numberUpTo(int highest, const JXFConstStringPtr& text) {
    const int number = StrToIntegerValue(text);
    return number >= 0 && number <= highest ? number : 0;
}

}  // namespace

// A number that is neither in the standard range nor one of the three special ones is stored as
// VKTP_AWAY_UNKNOWN.
void VKTPUserStatusInfo::setAwayStatus(const JXFConstStringPtr& text) {
    const int status = StrToIntegerValue(text);
    const bool known = (status >= VKTP_AWAY_OFFLINE && status <= VKTP_AWAY_LAST_STANDARD) ||
                       status == VKTP_AWAY_INVISIBLE || status == VKTP_AWAY_CUSTOM || status == VKTP_AWAY_IDLE;
    awayStatus_ = known ? status : VKTP_AWAY_UNKNOWN;
}

void VKTPUserStatusInfo::setCustomDNDStatus(const JXFConstStringPtr& text) {
    customDNDStatus_ = numberUpTo(highestDNDStatus, text);
}

void VKTPUserStatusInfo::setCustomStatusLinkType(const JXFConstStringPtr& text) {
    customStatusLinkType_ = numberUpTo(highestLinkType, text);
}

// Bits above the lowest three are ignored. 5, binary 101, sets inPalaver_ and inGames_ and clears
// inChat_.
void VKTPUserInfo::setLocation(int bits) {
    inPalaver_ = bits & 1;
    inChat_ = bits >> 1 & 1;
    inGames_ = bits >> 2 & 1;
}

// A null pointer sorts before every plugin and two nulls are equivalent, so b is tested first and
// a is dereferenced only when it is set.
bool VKTPPluginInfo::less::operator()(const JXFSharedPtr<const VKTPPluginInfo>& a,
                                      const JXFSharedPtr<const VKTPPluginInfo>& b) const {
    return b && (!a || a->compare(b) < 0);
}

// The first difference decides, in the order ID, type, locale, version. The result is positive
// against null, which agrees with less.
int VKTPPluginInfo::compare(const JXFSharedPtr<const VKTPPluginInfo>& other) const {
    if (!other) return 1;
    if (const int order = pluginId_->compare(*other->pluginId_)) return order;
    if (type_ != other->type_) return type_ < other->type_ ? -1 : 1;
    if (const int order = locale_->compare(*other->locale_)) return order;
    // A version that is no number comes after every number, so that a set of plugins keeps its order.
    const bool unordered = std::isnan(version_);
    if (unordered || std::isnan(other->version_)) return unordered - std::isnan(other->version_);
    // NaN must not get here: both comparisons would be false, and it would equal every number.
    return (version_ > other->version_) - (version_ < other->version_);
}

// Replaces the list instead of adding to it, so names from an earlier call are gone.
void VKTPP2PSessionData::setSenderIdentitiesFromCommaString(const JXFConstStringPtr& text) {
    senderIdentities_ = jxfMake<VKTPIdentityList>();
    senderIdentities_->loadCommaString(text);
}

// Only the exact text "TRUE" counts; null and "true" both give false.
void VKTPPreloginData::setHasMail(const JXFConstStringPtr& text) { hasMail_ = text && text->view() == "TRUE"; }

// Revisions 5, 9 and 1 with build 4021 give "5.9.1.4021". A text beyond 49 characters, prefix
// included, loses its end.
JXFStringPtr VKTPVersionInfo::getAsString(bool withPrefix) const {
    std::string text(withPrefix ? prefix_->toAscii()->view() : "");
    for (const unsigned revision : {majorRev_, minorRev_, nonReleaseRev_}) text += std::to_string(revision) + '.';
    text += std::to_string(buildNumber_);
    return JXFString::make(text.substr(0, longestVersionText));
}

void VKTPConferenceData::addInvited(const JXFStringPtr& commaText) {
    for (const JXFStringPtr& name : splitAtCommas(utf8(commaText))) addInvited(VKTPIdentity::make(name));
}

// The caller needs found to tell a missing key from a stored null, as both return null.
JXFStringPtr VKTPConferenceDataList::stringData(int key, int& found) const {
    const auto entry = values_.find(key);
    found = entry != values_.end();
    return found ? entry->second : nullptr;
}

// The index is a position in the order of values_, reached step by step. Outside the range, key is
// -1 and the result null.
JXFStringPtr VKTPConferenceDataList::stringDataIndex(int index, int& key) const {
    key = -1;
    if (index < 0 || index >= numberData()) return nullptr;
    const auto entry = std::next(values_.begin(), index);
    key = entry->first;
    return entry->second;
}

bool operator==(const JXFSharedPtr<VKTPChatUserInfo>& a, const JXFSharedPtr<VKTPChatUserInfo>& b) {
    return a && b ? a->identity() == b->identity() : !a && !b;
}

// Null comes before any user and is not less than another null, which agrees with operator==
// above.
bool operator<(const JXFSharedPtr<VKTPChatUserInfo>& a, const JXFSharedPtr<VKTPChatUserInfo>& b) {
    return b && (!a || a->identity() < b->identity());
}
