// The two measurements of a STUN client. They run on its network thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "p2p/net_manager.h"
#include "p2p/stun_client.h"
#include "wire/stun.h"

namespace p2p::stun_tries {

/// A server that answers nothing is tried this many times, each wait twice the last up to the longest.
inline constexpr int count = 9;
constexpr std::chrono::milliseconds waitAfter(int tries) {
    constexpr std::chrono::milliseconds first{100};
    constexpr std::chrono::milliseconds longest{1600};
    return std::min(first * (1 << tries), longest);
}
/// How long those tries take, 11.1 s: the time that a server is given before it counts as silent.
inline constexpr std::chrono::milliseconds silence = [] {
    std::chrono::milliseconds sum{};
    for (int tries = 0; tries <= count; ++tries) sum += waitAfter(tries);
    return sum;
}();

}  // namespace p2p::stun_tries

class P2PCEStunClient::Detection : public IP2PCEGenericCB, public P2PCETimer {
public:
    Detection(P2PCENetManager& manager, IP2PCEStunClientCB* callback) : manager_(manager), callback_(callback) {}

    virtual void start() = 0;

    void cancel() {
        callback_ = nullptr;
        manager_.stopTimer(*this);
    }

protected:
    /// False, with a log line, once the result is out or the detection cancelled.
    bool stillWanted(const char* function) const;
    /// Whom to give the one result to; null when nobody wants it any more.
    IP2PCEStunClientCB* takeCallback() { return callback_.exchange(nullptr); }

    P2PCENetManager& manager_;

private:
    std::atomic<IP2PCEStunClientCB*> callback_;
};

/// The tests of RFC 3489, all run side by side. Without a secondary socket only the first is made.
class P2PCEStunClient::NatDetection final : public Detection {
public:
    NatDetection(P2PCENetManager& manager, IP2PCEStunClientCB* callback, std::string server,
                 P2PCESocketImp_NSPR& primary, P2PCESocketImp_NSPR* secondary);

private:
    /// The value is the first octet of a test's transaction IDs.
    enum class Test : std::uint8_t { plain = 1, changeIp = 2, changePort = 3, otherServer = 10, loopBack = 11 };

    void start() override;
    void processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) override;
    void on_timer_event() override;

    bool record(const P2PCEStunMessage& answer, const P2PCEAddress& sender);
    void recordMapping(const P2PCEStunMessage& answer);
    void run();
    P2PCENatType decide() const;
    void resendMissing();
    void stunSendTest(Test test, const P2PCEAddress& destination);
    void report(P2PCENatType type, const std::string& mappedAddress);

    bool mappingOnly() const { return secondary_ == nullptr; }
    std::string mappedText() const { return endpointText(mapped_.value_or(P2PCEAddress{})); }

    std::string serverText_;
    P2PCESocketImp_NSPR& primary_;
    P2PCESocketImp_NSPR* secondary_;

    P2PCEAddress server_{};
    std::vector<p2p::transaction_id> sent_;
    int tries_ = 0;
    std::optional<P2PCEAddress> mapped_;
    std::optional<P2PCEAddress> otherServer_;
    std::optional<P2PCEAddress> mappedByOtherServer_;
    bool changeIpAnswered_ = false;
    bool changePortAnswered_ = false;
    bool loopBackAnswered_ = false;
    bool behindNat_ = true;
    bool mappedAddressSame_ = true;
};

class P2PCEStunClient::PinholeDetection final : public Detection {
public:
    struct Plan {
        int minimum;
        int maximum;
        int step;
        std::string server;
        std::uint16_t port;
        bool overUdp;
    };

    PinholeDetection(P2PCENetManager& manager, IP2PCEStunClientCB* callback, Plan plan);

private:
    void start() override;
    void processEvent(P2PCESocketImp_NSPR& source, P2PCEEvent event) override;
    void on_timer_event() override;

    bool open();
    void onConnected();
    void onReadable();
    bool sendPinholeMessage();
    void waitCurrent();
    void stepBack();
    void reportConnectionFailure();
    void reportUnanswered();
    void report(int seconds, bool success);

    Plan plan_;
    int current_;
    P2PCESocketImp_NSPR socket_;
    P2PCEStunMessage request_;
    bool connecting_ = false;
    bool responseSeen_ = false;  ///< Since the last send.
    bool answered_ = false;      ///< Ever.
};
