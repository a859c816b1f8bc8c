#pragma once

#include "p2p/stun_client.h"
#include "quib/sf/event_queue.h"

/// The base of a detector that asks a STUN server something and posts the answer to a machine.
/// The results arrive on a network thread, so the derived class's destructor must call `close` first.
class st_stun_client : public IP2PCEStunClientCB {
protected:
    st_stun_client(const std::string& local_address, quib::sf::event_queue& owner);

    /// Nothing is reported afterwards.
    void close() { client_.close(); }

    P2PCEStunClient& client() { return client_; }
    quib::sf::event_queue& owner() const { return owner_; }

private:
    quib::sf::event_queue& owner_;
    P2PCEStunClient client_;
};
