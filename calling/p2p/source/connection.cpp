/*
 * Forwards a connection's calls to a channel manager that comes into being in initialize(). A
 * callback or name set earlier is kept and given to the manager when it is made, while later ones
 * are passed straight on. Without a manager, sendData() returns -1, the starting calls clear ok,
 * and keep-alives and close() do nothing.
 */
#include "p2p/connection.h"

#include "channels/channel_mgr.h"

namespace {

constexpr int remoteIceVersion = 1;

}  // namespace

P2PCEConnection::P2PCEConnection() = default;

P2PCEConnection::~P2PCEConnection() = default;

void P2PCEConnection::setCallback(IP2PCEConnectionCB* callback) {
    callback_ = callback;
    if (manager_) manager_->setCallback(callback);
}

void P2PCEConnection::initialize(const std::vector<P2PCEChannelSpec>& specs, bool& ok) {
    if (!ok) return;
    try {
        // The manager takes callback_ as it is now. If its constructor throws, manager_ is not
        // assigned and the error becomes ok = false.
        manager_ = std::make_unique<P2PCEChannelMgr>(callback_, specs);
        manager_->setConnectionName(name_);
    } catch (const std::exception& error) {
        p2p::logger("P2PCEConnection::initialize").error("%s", error.what());
        ok = false;
    }
}

void P2PCEConnection::setConnectionName(P2PCEConnectionName name) {
    name_ = name;
    if (manager_) manager_->setConnectionName(name);
}

void P2PCEConnection::startLocalConnectInfo(std::chrono::seconds timeout, bool& ok) {
    // An earlier failure in ok passes through unchanged, and a missing manager becomes a failure
    // as well.
    ok = ok && manager_;
    if (ok) manager_->startLocalConnectInfo(timeout);
}

void P2PCEConnection::connect(const std::vector<P2PCEConnInfo>& candidates, std::chrono::seconds timeout, bool ice,
                              bool& ok, const P2PCEPeerMedia& media) {
    ok = ok && manager_;
    if (ok) manager_->connect({candidates, ice, remoteIceVersion, timeout, media});
}

int P2PCEConnection::sendData(p2p::byte_view data) { return manager_ ? manager_->sendData(data) : -1; }

void P2PCEConnection::sendKeepAlive(p2p::byte_view data) {
    if (manager_) manager_->sendKeepAlive(data);
}

void P2PCEConnection::close() {
    if (manager_) manager_->close();
}
