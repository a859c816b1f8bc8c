#include "direct/VKTPP2PMessages.h"

#include <array>

#include "jxf/Network/JXFIPAddress.h"
#include "jxf/Util/JXFBase64.h"
#include "support/VKTPFields.h"

namespace {

using AddressBytes = std::array<unsigned char, JXFIPAddress::ip4Length>;

constexpr const char* anyAddress = "0.0.0.0";
/// Some clients write this in place of a value that they do not have.
constexpr std::string_view noValue = "mq";

std::string toBase64(std::string_view bytes) {
    JXFError error;
    const auto text = JXFBase64::encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<unsigned>(bytes.size()), JXFBase64::Standard, error);
    return std::string(text ? text->view() : "");
}

/// Up to the first zero byte; empty when the text is no Base64.
std::string fromBase64(std::string_view text) {
    JXFError error;
    const auto bytes = JXFBase64::decode(std::string(text).c_str(), JXFBase64::Standard, error);
    return std::string(error.failed() ? "" : bytes->view().substr(0, bytes->view().find('\0')));
}

std::string encodeIdentities(const JXFSharedPtr<VKTPIdentityList>& identities) {
    return identities ? toBase64(identities->createCommaString()->toAscii()->view()) : "";
}

/// a.b.c.d travels as the Base64 form of the decimal digits of a + 2^8 b + 2^16 c + 2^24 d. Empty for a bad address.
std::string encodeAddress(const JXFConstStringPtr& dotted) {
    JXFIPAddress address;
    JXFError error;
    address.fromString(isBlank(dotted) ? JXFString::make(anyAddress) : dotted, error);
    AddressBytes bytes{};
    if (error.failed() || address.toBinary(bytes.data(), bytes.size()) != bytes.size()) return {};

    std::uint32_t number = 0;
    for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte) number = number << 8 | *byte;
    return toBase64(std::to_string(number));
}

JXFStringPtr decodeAddress(std::string_view text) {
    // An address has 32 bits; a longer number is none, and gives 0.0.0.0 rather than its low bits.
    auto number = static_cast<std::uint32_t>(readInteger(fromBase64(text)));
    AddressBytes bytes;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(std::exchange(number, number >> 8));
    JXFIPAddress address;
    address.fromBinary(bytes.data(), bytes.size());
    return address.asString(false);
}

void appendUsersAndFlag(VKTPMessage& message, const VKTPP2PSessionData& data, P2PNotice flag) {
    message.appendField(VKTP_FLD_SENDER, data.sender()->username());
    message.appendField(VKTP_FLD_TARGET_USER, data.targetUser()->username());
    message.appendFieldWithIntValue(VKTP_FLD_FLAG, flag);
}

}  // namespace

VKTPMessagePtr makeOffer(const VKTPP2PSessionData& data) {
    auto message = makeRequest(OES_P2P_START, *data.sender());
    appendUsersAndFlag(*message, data, p2pOffer);
    message->appendFieldWithIntValue(MSG_FLD_TIMED_P2P_CONN_FLG, 0);
    message->appendField(VKTP_FLD_ACTIVE_ID, encodeIdentities(data.senderIdentities()));
    message->appendField(VKTP_FLD_IP_ADDRESS, encodeAddress(data.ipAddress()));
    message->appendField(VKTP_FLD_APPNAME, p2pApplication);
    return message;
}

VKTPMessagePtr makeFailureNotice(const VKTPP2PSessionData& data, P2PNotice notice) {
    auto message = VKTPMessage::make(OES_SEND_DATA_THRU);
    appendUsersAndFlag(*message, data, notice);
    message->appendField(VKTP_FLD_APPNAME, p2pApplication);
    if (notice != p2pConnectBack) return message;

    if (const std::string identities = encodeIdentities(data.senderIdentities()); !identities.empty())
        message->appendField(VKTP_FLD_ACTIVE_ID, identities);
    if (const std::string address = encodeAddress(data.ipAddress()); !address.empty())
        message->appendField(VKTP_FLD_IP_ADDRESS, address);
    message->appendFieldWithIntValue(MSG_FLD_TIMED_P2P_CONN_FLG, 0);
    return message;
}

JXFSharedPtr<VKTPP2PSessionData> readSessionData(const VKTPMessage& message) {
    auto data = jxfMake<VKTPP2PSessionData>();
    for (const auto& field : VKTPFields(message)) {
        if (field.bytes() == noValue) continue;
        switch (field.code()) {
            case VKTP_FLD_SENDER: data->sender()->setUsername(field.value()); break;
            case VKTP_FLD_CLOUD_ID: data->sender()->setCloud(field.number()); break;
            case VKTP_FLD_TARGET_USER: data->targetUser()->setUsername(field.value()); break;
            case VKTP_FLD_SESSION_ID: data->setSessionID(field.value()); break;
            case VKTP_FLD_IP_ADDRESS: data->setIPAddress(decodeAddress(field.bytes())); break;
            case VKTP_FLD_FLAG: data->setFlag(field.number()); break;
            case VKTP_FLD_ACTIVE_ID:
                data->setSenderIdentitiesFromCommaString(JXFString::make(fromBase64(field.bytes())));
                break;
        }
    }
    return data;
}

VKTPMessagePtr makeControlMessage(const VKTPIdentity& local, const VKTPIdentity& peer, P2PControl code) {
    auto message = VKTPMessage::make(OES_SEND_DATA_THRU);
    message->appendField(VKTP_FLD_SENDER, local.username());
    // The cloud is the receiver's, although the receiver takes it for the sender's.
    appendUserWithCloud(*message, VKTP_FLD_TARGET_USER, peer);
    message->appendField(VKTP_FLD_APPNAME, p2pApplication);
    message->appendFieldWithIntValue(VKTP_FLD_FLAG, code);
    return message;
}

bool isControlMessage(const VKTPMessage& message) {
    return message.getCommand() == OES_SEND_DATA_THRU && message.getStatus() == OES_STATUS_OK &&
           VKTPFields(message).bytes(VKTP_FLD_APPNAME) == p2pApplication;
}

bool mayTravelDirectly(const VKTPMessage& message) {
    // The modules act on one of the application names, the checks here and in isControlMessage on another.
    const VKTPFields fields(message);
    if (!fields.agrees(VKTP_FLD_APPNAME)) return false;
    const int status = message.getStatus();
    switch (message.getCommand()) {
        case OES_USER_HAS_MSG:
        case OES_MSGACK:
        case OES_CHAT_MSG: return true;
        case OES_USER_SEND_MESG: {
            const std::string_view application = fields.bytes(VKTP_FLD_APPNAME);
            if (status == OES_STATUS_OK) return application == "GAME";
            return status != OES_STATUS_SPECIFIC_SNDR || application == "WEBCAMINVITE" || application == "TYPING" ||
                   application == "CONTACTINFO";
        }
        case OES_SEND_DATA_THRU:
        case OES_GAMES_SEND_DATA:
        case OES_PHOTO_SELECT:
        case OES_PHOTO_DELETE:
        case OES_PHOTO_POINTER:
        case OES_APPLICATION_MESSAGE: return status == OES_STATUS_OK;
        case OES_PHOTO_ADD: return status == OES_STATUS_OK || status == OES_STATUS_ACK;
        default: return false;
    }
}
