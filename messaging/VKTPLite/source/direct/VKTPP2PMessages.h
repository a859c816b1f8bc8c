// The messages with which two clients agree on a direct connection, and which others may travel over one.
#pragma once

#include "vktp/VKTPUserRecords.h"

/// The application name in every message that is about a direct connection itself.
inline constexpr std::string_view p2pApplication = "PEERTOPEER";

/// The flag of a message that goes through the server.
enum P2PNotice {
    /// "Connect to me at this address."
    p2pOffer = 0,
    /// "I cannot reach you; connect to me at this address."
    p2pConnectBack = 2,
    /// "I cannot reach you either."
    p2pFinalFailure = 3,
};

VKTPMessagePtr makeOffer(const VKTPP2PSessionData& data);
/// `notice` is p2pConnectBack or p2pFinalFailure.
VKTPMessagePtr makeFailureNotice(const VKTPP2PSessionData& data, P2PNotice notice);
/// Reads either of them as the server delivers it.
JXFSharedPtr<VKTPP2PSessionData> readSessionData(const VKTPMessage& message);

/// The flag of a control message, which goes over the connection.
enum P2PControl { p2pHello = 1, p2pHelloAccepted = 5, p2pAcknowledged = 6, p2pPing = 7 };

VKTPMessagePtr makeControlMessage(const VKTPIdentity& local, const VKTPIdentity& peer, P2PControl code);
bool isControlMessage(const VKTPMessage& message);

/// Whether a message of this kind may bypass the server. One whose application names disagree may not.
bool mayTravelDirectly(const VKTPMessage& message);
