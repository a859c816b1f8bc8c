// Turns presence messages into user records, for the presence module and for whoever else follows presence.
// Except for a capability notice, each record comes with its status and avatar records.
#pragma once

#include "support/VKTPFields.h"
#include "vktp/VKTPUserRecords.h"

using VKTPUserInfoPtr = JXFSharedPtr<VKTPUserInfo>;

/// Appends the user that one record of a buddy-information message describes, if it names one.
void handleBuddyInfo_BuddyRecord(const VKTPFields& record, std::vector<VKTPUserInfoPtr>& users);
/// The users in all lists of a buddy-information message.
std::vector<VKTPUserInfoPtr> readBuddyInfo(const VKTPMessage& message);

/// The users, all online, of a login notice.
std::vector<VKTPUserInfoPtr> readLoginNotice(const VKTPMessage& message);

/// Each gives an empty pointer when the message names no user.
///@{
VKTPUserInfoPtr readLogoffNotice(const VKTPMessage& message);
VKTPUserInfoPtr readAwayNotice(const VKTPMessage& message);
VKTPUserInfoPtr readAvatarNotice(const VKTPMessage& message);
///@}

/// The identity and the capability matrix in a capability update or an instant message. An empty pointer unless the
/// message has a name, a cloud and a matrix other than 0.
VKTPUserInfoPtr readCapabilityNotice(const VKTPMessage& message);
