#pragma once

#include <functional>

#include "vktp/VKTPModule.h"

/// Sends and receives instant messages. The library has no such module, so every application writes one like this.
class InstantMessages : public VKTPModule {
public:
    using Handler = std::function<void(const JXFStringPtr& sender, const JXFStringPtr& text)>;

    explicit InstantMessages(Handler handler) : VKTPModule("example.instantmessages"), handler_(std::move(handler)) {}

    void send(const VKTPIdentityPtr& from, const VKTPIdentityPtr& to, std::string_view text) const {
        // A new message each time: reliable messaging numbers it, and keeps it until it is acknowledged.
        const auto message = VKTPMessage::make(OES_USER_HAS_MSG);
        // Never VKTP_FLD_SENDER. The receiver gets this field under that number.
        message->appendField(VKTP_FLD_CURRENT_ID, from->username());
        message->appendField(VKTP_FLD_TARGET_USER, to->username());
        message->appendField(VKTP_FLD_MSG, text);
        // With both identities, the message may take a direct connection.
        sendToService(message, from, to);
    }

    void processMessage(VKTPMessagePtr message) override {
        if (message->getCommand() == OES_USER_HAS_MSG && message->getStatus() == OES_STATUS_NOTIFY)
            handler_(message->getField(VKTP_FLD_SENDER), message->getField(VKTP_FLD_MSG));
    }

private:
    Handler handler_;
};
