#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "p2p/callbacks.h"
#include "quib/sys/thread.h"

class P2PCENetManager;

enum P2PCENatType : std::int32_t {
    PNT_None = 0,
    PNT_FullCone = 1,
    PNT_RestrictedCone = 2,
    PNT_PortRestrictedCone = 3,
    PNT_Symmetric = 4,
    PNT_SymmetricFirewall = 5,
    PNT_Blocked = 6,  ///< Never detected; it stands for "use the relay".
    PNT_Error = 7,
};

/// Called on the client's network thread, once for each detection. The client may be closed there but not destroyed.
class IP2PCEStunClientCB {
public:
    virtual ~IP2PCEStunClientCB() = default;
    /// `mappedAddress` is "host:port".
    virtual void onStunResult(P2PCENatType type, const std::string& mappedAddress, bool success) = 0;
    virtual void onPinholeDetected(int /*seconds*/, bool /*success*/) {}
};

/// Asks a STUN server what kind of NAT this machine is behind, or how long that NAT keeps an idle binding. A client
/// makes one detection. Its operations belong to the owner's thread and return at once.
class P2PCEStunClient : private P2PCETimer {
public:
    /// `priority` is that of the client's own network thread.
    explicit P2PCEStunClient(int priority = quib::sys::normal);
    /// Closes.
    ~P2PCEStunClient() override;

    /// Starts a network thread and binds `localPort` and the port after it (any two for 0). An empty address or
    /// "127.0.0.1" means all addresses. `ok` is set to the outcome.
    void initialize(const std::string& localAddress, std::uint16_t localPort, IP2PCEStunClientCB* callback, bool& ok);
    /// Borrows a bound socket and its manager, to learn no more than that socket's mapped address. The client takes
    /// the socket's events; the owner takes them back when it has the result.
    void initialize(P2PCESocketImp_NSPR& socket, P2PCENetManager& manager, IP2PCEStunClientCB* callback, bool& ok);

    /// `server` is "host" or "host:port". A silent server gives `PNT_Error` after about 11 seconds.
    void detectNATType(const std::string& server, bool& ok);
    /// Leaves a connection idle for `minimum` seconds, then for `step` more each time up to `maximum`, and reports the
    /// longest pause that it survived.
    void detectPinholeDuration(int minimum, int maximum, int step, const std::string& server, std::uint16_t port,
                               bool overUdp, bool& ok);

    /// Nothing is reported afterwards.
    void close();

private:
    class Detection;
    class NatDetection;
    class PinholeDetection;

    void start(std::unique_ptr<Detection> detection, bool& ok);
    void on_timer_event() override;

    int priority_;
    IP2PCEStunClientCB* callback_ = nullptr;
    std::unique_ptr<P2PCENetManager> ownManager_;
    std::unique_ptr<P2PCESocketImp_NSPR> ownPrimary_;
    std::unique_ptr<P2PCESocketImp_NSPR> secondary_;
    P2PCENetManager* manager_ = nullptr;
    P2PCESocketImp_NSPR* primary_ = nullptr;
    std::unique_ptr<Detection> detection_;
};
