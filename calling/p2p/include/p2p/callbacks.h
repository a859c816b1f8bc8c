// How a network manager calls back. Every call comes on that manager's thread.
#pragma once

class P2PCESocketImp_NSPR;

enum class P2PCEEvent {
    error = 0,         ///< On a socket that was not connected.
    readable = 1,      ///< Repeats until everything has been read.
    connected = 2,     ///< The connection stands; through a proxy, the tunnel does.
    disconnected = 3,  ///< An error on a connected socket.
    removed = 4,       ///< The socket was shut down and has left its manager. A failed proxy handshake also gives it.
};

class IP2PCEGenericCB {
public:
    virtual ~IP2PCEGenericCB() = default;
    virtual void processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) = 0;
};

class P2PCETimer {
public:
    virtual ~P2PCETimer() = default;
    virtual void on_timer_event() = 0;
};
