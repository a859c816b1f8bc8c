#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "p2p/callbacks.h"
#include "quib/sys/clock.h"
#include "quib/sys/thread.h"

class P2PCENetManager;

/// Called once, on the detector's thread. The detector may be closed there but not destroyed.
class IP2PCEBwDetectorCB {
public:
    virtual ~IP2PCEBwDetectorCB() = default;
    /// The rates are in kilobits per second, and 0 on failure.
    virtual void onBandwidthDetected(int download, int upload, bool success) = 0;
};

/// Measures the connection by one exchange with a bandwidth server, which ends within half a minute. Its operations
/// belong to the owner's thread.
class P2PCEBwDetector : private P2PCETimer {
public:
    /// Reads the size of the upload from the setting "BwTestPacketSize". `priority` is that of the detector's thread.
    explicit P2PCEBwDetector(int priority = quib::sys::normal);
    /// Closes.
    ~P2PCEBwDetector() override;

    /// Starts the one measurement of this detector. After true, exactly one report follows unless it is closed first.
    bool detect(IP2PCEBwDetectorCB* callback, const std::string& server, std::uint16_t port);
    /// Abandons the measurement; nothing is reported afterwards.
    void close();

private:
    struct Rates {
        int download;
        int upload;
    };

    void on_timer_event() override;
    std::optional<Rates> measure();
    bool prepareAndSendPackets(quib::sys::clock::time_point deadline);
    std::optional<Rates> processResponses(quib::sys::clock::time_point deadline);

    int priority_;
    std::uint32_t blockCount_;
    std::string server_;
    std::uint16_t port_ = 0;
    std::atomic<IP2PCEBwDetectorCB*> callback_ = nullptr;
    std::unique_ptr<P2PCESocketImp_NSPR> socket_;
    std::unique_ptr<P2PCENetManager> manager_;
};
