#pragma once

#include "vktp/VKTPTransport.h"

/// One connection, as its rate limiter and reliable messaging see it.
class INetworkControllerNotifier : public virtual JXFObject {
public:
    /// Hands the message to reliable messaging or, when there is none, to `transmit`.
    virtual bool send(const VKTPMessagePtr& message) = 0;
    /// Delivers a received message to the connection's owner. Never calls the owner before it returns.
    virtual void packetReceived(const VKTPMessagePtr& message) = 0;
    /// What became of a write.
    enum class Transmission {
        written,
        /// The message can never be written, too long for the encoder say; its owner has been told.
        refused,
        /// The connection could not take it.
        failed,
    };

    /// Writes the message now. A connection that breaks under the write cancels its other messages at once.
    virtual Transmission transmit(const VKTPMessagePtr& message) = 0;
    /// Has the owner send the message again, before returning. With both identities it may take a direct connection.
    virtual void resend(const VKTPMessagePtr& message, const VKTPIdentityPtr& sender,
                        const VKTPIdentityPtr& recipient) = 0;
    /// Adds the transport's receive counters to `totals` and clears them.
    virtual void getStats(VKTPReceiveStats& totals) = 0;
    /// Gives the connection up as lost, because it no longer carries messages. Its owner hears of that later, from
    /// the run loop, as of any other lost connection.
    virtual void abandon() = 0;
};
