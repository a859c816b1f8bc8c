#include <algorithm>
#include <functional>
#include <random>

#include "fixture.h"

namespace medra::testing {
namespace {

using namespace test_media;

constexpr std::chrono::milliseconds packet_time = 20ms;
constexpr std::size_t packet_samples = 160;
constexpr auto heard_frame = static_cast<std::size_t>(sound_rate * packet_time.count() / 1000);
/// The μ-law codes of the three loudest segments, each level well apart from its neighbours.
constexpr int levels = 48;
constexpr std::uint8_t loudest_code = 0x80;

/// G.711 μ-law, written apart from the engine's codec so that a fault in it cannot cancel itself out.
int from_mu_law(std::uint8_t code) {
    code = static_cast<std::uint8_t>(~code);
    const int magnitude = ((((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4)) - 0x84;
    return (code & 0x80) != 0 ? -magnitude : magnitude;
}

/// Packet `index` carries one level throughout, so that each frame heard names the packet that it came from.
std::string packet(int index) {
    std::string rtp(12, '\0');
    rtp[0] = '\x80';  // Version 2; payload type 0, PCMU.
    const auto put = [&rtp](std::size_t at, std::uint32_t value, int bytes) {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) rtp[at++] = static_cast<char>(value >> shift);
    };
    put(2, static_cast<std::uint32_t>(index), 2);
    put(4, static_cast<std::uint32_t>(index) * packet_samples, 4);
    put(8, 0x5eed, 4);
    return rtp + std::string(packet_samples, static_cast<char>(loudest_code + index % levels));
}

/// The level that the middle of each 20 ms heard names, or -1 where it names none.
std::vector<int> levels_heard(const sound& heard) {
    std::vector<int> found;
    for (std::size_t middle = heard_frame / 2; middle < heard.size(); middle += heard_frame) {
        int named = -1;
        for (int level = 0; level < levels; ++level) {
            // The quietest levels used lie 256 apart.
            if (std::abs(heard[middle] - from_mu_law(static_cast<std::uint8_t>(loudest_code + level))) < 128)
                named = level;
        }
        found.push_back(named);
    }
    return found;
}

/// Whether the frames heard are the packets' own, each once and in order, from the first on.
::testing::AssertionResult plays_in_order(const std::vector<int>& heard, int packets) {
    const auto first = std::ranges::find_if(heard, [](int level) { return level >= 0; });
    if (first == heard.end() || *first != 0)
        return ::testing::AssertionFailure() << "the first packet is not heard first";
    // The last few frames may already be concealment of the stream's end.
    const std::ptrdiff_t frames = packets - 5;
    if (heard.end() - first < frames) return ::testing::AssertionFailure() << "the stream's end is not heard";
    for (std::ptrdiff_t frame = 0; frame < frames; ++frame) {
        const auto at = first + frame;
        if (*at != frame % levels) {
            return ::testing::AssertionFailure()
                   << "frame " << frame << " plays level " << *at << " where " << frame % levels << " was due, after "
                   << ::testing::PrintToString(std::vector(at - std::min<std::ptrdiff_t>(frame, 3), at));
        }
    }
    return ::testing::AssertionSuccess();
}

/// Packet i is taken at tick i + 1 and so is heard in frame i + the frames that it waited.
int frames_waited(const std::vector<int>& heard, std::size_t frame) {
    return (static_cast<int>(frame) - heard[frame] % levels + levels) % levels;
}

/// A clean stream: every packet comes, in order and at its pace, but its arrival against the engine's tick wavers.
class SteadyStream : public AudioEngine {
protected:
    static constexpr int packets = 1500;

    /// Tick k falls at k times 20 ms and packet i arrives at `arrival_ms(i)`, or never where that is negative. Gives
    /// the level that each frame heard names.
    std::vector<int> play(const std::function<double(int)>& arrival_ms) {
        phone bob{"tone:0", folder / ("bob" + std::to_string(++calls_) + ".wav")};
        medra_audio_codec_list list{};
        list.codecs[list.count++] = codec("PCMU", 0);
        EXPECT_TRUE(medra_audio_update_recv_codec(bob.channel, bob.rtp_in, &list));

        std::vector<double> arrivals(packets);
        for (int index = 0; index < packets; ++index) arrivals[index] = arrival_ms(index);
        const auto tick_ms = static_cast<double>(packet_time.count());
        std::size_t next = 0;
        for (int tick = 1; tick < packets + 10; ++tick) {
            // What arrives before a tick is there for it.
            for (; next < arrivals.size() && arrivals[next] < tick * tick_ms; ++next)
                if (arrivals[next] >= 0) bob.receive(packet(static_cast<int>(next)));
            clock.advance(packet_time);
        }
        return levels_heard(bob.heard(1h));
    }

private:
    int calls_ = 0;
};

TEST_F(SteadyStream, PlaysEachPacketOnceWhereverItArrivesAgainstTheTick) {
    const struct {
        double offset_ms, jitter_ms;
    } cases[] = {{0, 0.1},  {-0.098, 0.1}, {-0.45, 0.5}, {-0.4, 0.5}, {-1.9, 2},
                 {-1.5, 2}, {-0.3, 0.1},   {1.9, 2},     {10, 2}};
    for (const auto& each : cases) {
        std::mt19937 random(33);
        std::uniform_real_distribution<double> jitter(-each.jitter_ms, each.jitter_ms);
        // Packet i is due at tick i + 1.
        const auto heard = play([&](int index) { return (index + 1) * 20.0 + each.offset_ms + jitter(random); });
        EXPECT_TRUE(plays_in_order(heard, packets))
            << "offset " << each.offset_ms << " ms, jitter " << each.jitter_ms << " ms";
    }
}

// When the path shortens by five frames, packets come that much earlier than the buffer plays them. It gives that
// back once it has seen for long enough that no packet needs it, but for the frame that it keeps in hand.
TEST_F(SteadyStream, GivesBackTheDelayThatItNoLongerNeedsButAFrame) {
    const auto heard = play([](int index) { return (index + 1) * 20.0 - 10 + (index < 50 ? 100 : 0); });
    const auto first = std::ranges::find(heard, 0);
    ASSERT_NE(first, heard.end());
    EXPECT_EQ(std::count(first, first + packets - 5, -1), 0) << "packets were lost";
    EXPECT_EQ(frames_waited(heard, heard.size() - 20), 1);
}

// A packet lost on the way, one in a hundred, says nothing of the path's delay and must not keep the buffer long.
TEST_F(SteadyStream, GivesBackDelayThoughPacketsAreLost) {
    const auto heard =
        play([](int index) { return index % 97 == 60 ? -1 : (index + 1) * 20.0 - 10 + (index < 50 ? 100 : 0); });
    EXPECT_EQ(frames_waited(heard, heard.size() - 20), 1);
}

// A second of silence, as a sender that sends nothing while its user is quiet leaves, or a burst lost, makes the
// buffer start again from the next packet; it must keep a frame in hand then too.
TEST_F(SteadyStream, KeepsAFrameInHandAfterAPause) {
    constexpr int resumed = 350;
    std::mt19937 random(33);
    std::uniform_real_distribution<double> jitter(-0.1, 0.1);
    const auto heard =
        play([&](int index) { return index >= 300 && index < resumed ? -1 : (index + 1) * 20.0 + jitter(random); });
    const auto first = std::find(heard.begin() + resumed - 30, heard.end(), resumed % levels);
    ASSERT_NE(first, heard.end());
    std::vector<int> after(first, heard.end());
    for (int& level : after) level = level < 0 ? level : (level - resumed % levels + levels) % levels;
    EXPECT_TRUE(plays_in_order(after, packets - resumed));
}

}  // namespace
}  // namespace medra::testing
