/*
 * Sends ten thousand numbered messages over a simulated network and checks that each is delivered
 * or reported, unless it may have expired, and that memory does not grow with their number. A step
 * may cut connections, delivers the packets that are due, queues new ones for the other side by
 * arrival time and moves the clock by one tick. `takeStock` runs after each received packet and
 * each lost connection, so that what it finds is booked in `fates` under the right arrival count
 * and session.
 */
#include <random>

#include "reliable/Endpoint.h"

namespace {

constexpr unsigned messageCount = 10'000;
constexpr auto tick = 100ms;

/// Alice writes to bob through a server that loses, repeats and delays packets, and now and then drops one of them.
class LossyNetwork : public testing::Test {
protected:
    struct Fate {
        bool reported = false;
        /// Alice stayed away for longer than her offline queue lasts while it may have been waiting.
        bool mayHaveExpired = false;
        unsigned deliveries = 0;
        /// The last of bob's sessions in which it went through his receive queue.
        unsigned queuedInSession = 0;
        /// Counted in packets that bob has received.
        unsigned firstArrival = 0;
        unsigned lastHeardOf = 0;
    };
    struct User {
        Endpoint endpoint;
        std::optional<JXFClock::time_point> backAt{};
        std::multimap<JXFClock::time_point, fake::Packet> inbound{};
        unsigned session = 1;
    };

    // `withFaults` governs new disconnections only: quiet steps still lose, repeat and delay
    // packets, and a user who is away still comes back.
    void step(bool withFaults) {
        for (User* user : {&alice, &bob}) {
            if (withFaults && !user->backAt && chance(0.002)) disconnect(*user);
            if (user->backAt && *user->backAt <= JXFClock::now()) reconnect(*user);
            deliverTo(*user);
        }
        carry(alice, bob);
        carry(bob, alice);
        JXFClock::advance(tick);
        pump();
        takeStock();
    }

    bool chance(double probability) { return random_() < probability * std::mt19937::max(); }
    JXFClock::duration upTo(std::chrono::milliseconds limit) { return random_() % limit.count() * 1ms; }

    void disconnect(User& user) {
        user.endpoint.loseServer();
        // Lines that the loss releases belong to the session that ends here, so they are counted
        // before `session` goes up.
        takeStock();
        const bool staysAway = chance(0.2);
        user.backAt = JXFClock::now() + (staysAway ? 20s : upTo(10s));
        ++user.session;
        if (&user != &alice || !staysAway) return;
        // No message waits for longer than this, even across several reconnects.
        constexpr unsigned mostWaiting = 1min / tick;
        // A minute has 600 ticks and at most one message is sent per tick, so the last 600 are
        // marked. The `min` keeps the unsigned difference from wrapping while fewer have been
        // sent.
        for (unsigned number = sent - std::min(sent, mostWaiting); number < sent; ++number)
            fates[number].mayHaveExpired = true;
    }

    void reconnect(User& user) {
        user.backAt.reset();
        user.endpoint.logOn();
    }

    void carry(User& from, User& to) {
        for (const fake::Packet& packet : from.endpoint.server->takeWritten()) {
            // Of 100 packets about 10 vanish, 9 arrive twice and 81 once. Each copy draws its own
            // delay, so packets can overtake one another.
            for (int copies = chance(0.1) ? 0 : chance(0.1) ? 2 : 1; copies > 0; --copies)
                to.inbound.emplace(JXFClock::now() + upTo(chance(0.05) ? 8s : 400ms), packet);
        }
    }

    void deliverTo(User& user) {
        while (!user.inbound.empty() && user.inbound.begin()->first <= JXFClock::now()) {
            const fake::Packet packet = user.inbound.extract(user.inbound.begin()).mapped();
            // The packet has already left `inbound`, so whatever falls due while the user is away
            // is lost.
            if (user.backAt) continue;
            if (&user == &bob) {
                Fate& fate = fates.at(std::stoul(packet.value(VKTP_FLD_MSG)));
                fate.lastHeardOf = ++arrivals_;
                if (fate.firstArrival == 0) fate.firstArrival = arrivals_;
            }
            user.endpoint.server->receive(packet);
            takeStock();
        }
    }

    /// A message makes room only for a queue full of others that came after it or were still held back.
    bool mayHaveLeftTheQueue(const Fate& fate) const {
        const auto rivals = std::ranges::count_if(fates, [&](const Fate& other) {
            return other.lastHeardOf >= fate.firstArrival || (other.firstArrival != 0 && other.deliveries == 0);
        });
        // The count includes the message itself, so with a queue of N it takes N others to exceed
        // the limit.
        return rivals > bob.endpoint.settings->maxSizeReceiveQueue();
    }

    void takeStock() {
        for (const std::string& line : std::exchange(alice.endpoint.reported, {}))
            EXPECT_FALSE(std::exchange(fates.at(std::stoul(line)).reported, true)) << line << " is reported twice";
        for (const std::string& line : bob.endpoint.takeLines()) {
            // `stoul` stops at the first character that is no digit, so "7" and "7!2" both lead to
            // fate 7.
            Fate& fate = fates.at(std::stoul(line));
            ++fate.deliveries;
            fate.lastHeardOf = arrivals_;
            const bool isOutOfRange = line.ends_with("!2");
            // Only a repeat within one session is suspect; after a reconnect of bob's the same
            // number may go through the queue again.
            if (fate.queuedInSession == bob.session) {
                EXPECT_TRUE(isOutOfRange) << line << " is delivered twice";
                EXPECT_TRUE(mayHaveLeftTheQueue(fate)) << line << " is delivered twice";
            }
            if (!isOutOfRange) fate.queuedInSession = bob.session;
        }
    }

    Library library;
    User alice{Endpoint("alice")};
    User bob{Endpoint("bob")};
    std::vector<Fate> fates{messageCount};
    unsigned sent = 0;

private:
    std::mt19937 random_{20'240'229};
    unsigned arrivals_ = 0;
};

}  // namespace

TEST_F(LossyNetwork, EveryMessageIsDeliveredOrReportedAndMemoryStaysFlat) {
    std::vector<std::size_t> memory;
    for (unsigned checkpoint = messageCount / 5; checkpoint <= messageCount; checkpoint += messageCount / 5) {
        while (sent < checkpoint) {
            if (!alice.backAt) alice.endpoint.send(std::to_string(sent++));
            step(true);
        }
        for (auto quiet = 0ms; quiet < 70s; quiet += tick) step(false);
        memory.push_back(allocatedBytes());
    }

    unsigned reported = 0;
    unsigned expired = 0;
    for (unsigned number = 0; number < messageCount; ++number) {
        const Fate& fate = fates[number];
        reported += fate.reported;
        // Being both delivered and reported is allowed: the message may have arrived and only its
        // acknowledgement been lost.
        if (fate.deliveries > 0 || fate.reported) continue;
        ++expired;
        EXPECT_TRUE(fate.mayHaveExpired) << number << " has vanished";
    }
    EXPECT_GT(reported, 0U);
    EXPECT_LT(expired, messageCount / 100);
    // Alice draws 10,000 times at 0.002, which makes about 20 losses; too few sessions would mean
    // that the test had hardly tested reconnects.
    EXPECT_GT(std::min(alice.session, bob.session), 10U);

    // The smallest record for each message would take four times as much.
    constexpr std::size_t slack = 64 * 1024;
    // Between the first and the last checkpoint 8,000 messages go by, so the slack leaves about 8
    // bytes for each.
    EXPECT_LT(memory.back(), memory.front() + slack);
}
