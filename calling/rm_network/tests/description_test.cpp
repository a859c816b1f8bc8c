/*
 * Checks how a stream describes its own endpoints, how it judges those of its peer, and how relay
 * addresses are chosen and rotated. Candidates are text lines that go through `candidate_exchange`
 * or `decode_component`, and the results are compared field by field. The relay tests replace the
 * DNS lookup and move a test clock, so they need neither a network nor real waiting; each must
 * take its replacement away again, because the lookup is shared by the whole process.
 */
#include <future>
#include <thread>

#include "brisk/dns.h"
#include "candidates.h"
#include "p2p/settings.h"
#include "quib/text.h"
#include "stream.h"

namespace {

using namespace rm_network;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::Pair;

P2PCEConnInfo endpoint_of(P2PCEChannelType type, const char* host, std::uint16_t port) {
    return {.type = type, .host = host, .port = port, .tid = "id", .password = "pw", .sessionID = "session"};
}

// Builds a peer's description. Without candidates it is a plain address, which the exchange treats
// as a peer without ICE.
component described(std::initializer_list<const char*> candidates, std::uint16_t port = 7000) {
    component remote{"10.0.0.9", port};
    remote.attributes.add("theirs", "sid2");
    for (const char* candidate : candidates) remote.attributes.add_entry(candidate, "candidate");
    return remote;
}

TEST(Candidates, TheOwnAddressIsTheRelaysOrElseTheLastMappedOrElseTheFirstLocal) {
    std::vector endpoints{endpoint_of(PCT_localUdp, "10.0.0.1", 1), endpoint_of(PCT_localUdp, "10.0.0.2", 2)};
    const auto own = [&] { return candidate_exchange(rm_network_rtcp, false).build_component_list(endpoints); };
    EXPECT_EQ(own().address, "10.0.0.1");
    endpoints = {endpoint_of(PCT_Stun, "1.1.1.1", 3), endpoint_of(PCT_Stun, "2.2.2.2", 4), endpoints[0]};
    EXPECT_EQ(own().address, "2.2.2.2");

    endpoints = {endpoints[2], endpoint_of(PCT_RelayUdp, "3.3.3.3", 50000), endpoint_of(PCT_RelayTcp, "4.4.4.4", 6),
                 endpoints[0]};
    EXPECT_THAT(own(), FieldsAre("3.3.3.3", 50000, testing::_));
    const component listed = own();
    // The candidates keep the order of the endpoints, but the TCP relay is left out. The 2 after
    // the id stands for RTCP.
    EXPECT_THAT(orsolo_extension_helper::entries(listed.attributes.begin(), listed.attributes.end()),
                ElementsAre(Pair("candidate", "id 2 pw UDP 1 10.0.0.1 1 channel-type 1"),
                            Pair("candidate", "id 2 pw UDP 1 3.3.3.3 50000 channel-type 3"),
                            Pair("candidate", "id 2 pw UDP 1 1.1.1.1 3 channel-type 2"), Pair("sid2", "session")));
}

TEST(Candidates, DecodingForgivesBlanksButNotMissingFields) {
    // Runs of blanks count as one separator, and the protocol, the priority and any trailing words
    // do not affect the result.
    EXPECT_THAT(*decode_component("id  1  pw TCP 0.5 host  50000 word  2 more"),
                FieldsAre("id", rm_network_rtp, "pw", "host", 50000, PCT_Stun));
    // A leading blank yields an empty id, and a component of "01" is read as RTCP, not as RTP.
    // Channel type 3 decodes to the TCP relay, though the list above writes it for a UDP one.
    EXPECT_THAT(*decode_component(" 01 pw UDP 1 host 1 word 3"),
                FieldsAre("", rm_network_rtcp, "pw", "host", 1, PCT_RelayTcp));

    // Each line breaks one field and must log the matching reason. 70000 is above the highest
    // port, 65535, and 99999999999 does not even fit in 32 bits. The last two differ only in the
    // blanks after the word, which turn a missing type into an empty one.
    const std::pair<const char*, const char*> refused[] = {
        {"id 1", "component invalid"},
        {"id 1 pw UDP 1 host", "ip invalid"},
        {"id 1 pw UDP 1 host 70000 word 1", "port invalid"},
        {"id 1 pw UDP 1 host 99999999999 word 1", "port invalid"},
        {"id 1 pw UDP 1 host port word 1", "port invalid"},
        {"id 1 pw UDP 1 host 1 word", "channel type invalid"},
        {"id 1 pw UDP 1 host 1 word  ", "channel type  value invalid"},
    };
    for (const auto& [value, error] : refused) {
        const log_capture log;
        EXPECT_FALSE(decode_component(value));
        EXPECT_TRUE(log.contains(error)) << value;
    }
    EXPECT_FALSE(decode_component("id 1 pw UDP 1 host 1 word 4"));
    EXPECT_FALSE(decode_component(""));
}

using RelayCandidates = MediaNetworkTest;

TEST_F(RelayCandidates, APeersSessionIsJudgedWhileAnotherStreamLooksForItsRelay) {
    network_config::instance().get_relay_address("10.0.0.8");
    // A name server that answers only once the peer's candidates have been judged.
    auto asked = std::make_shared<std::promise<void>>();
    std::promise<void> answer;
    brisk::dns::replace_lookup(
        [asked, answer = answer.get_future().share()](const std::string& name) -> brisk::dns::result {
            // A promise can be set only once, so this replacement serves a single lookup.
            asked->set_value();
            answer.wait();
            return brisk::dns::error_info{name};
        });
    std::atomic<bool> looked = false;
    // The comma sets `looked` only after the call has returned, that is, after the lookup has been
    // answered.
    std::jthread creation([&] { network_config::instance().get_relay_address("relay.example"), looked = true; });
    asked->get_future().wait();

    candidate_exchange exchange(rm_network_rtcp, true);
    exchange.set_remote_component_list(described({"b 2 pw UDP 1 10.0.0.8 2 t 3"}));
    // Still false, so the candidates were judged while the other thread was held in its lookup. If
    // judging needed the same lock, the test would hang on the line before.
    EXPECT_FALSE(looked);
    EXPECT_THAT(exchange.remotes(), ElementsAre(FieldsAre(PCT_RelayTcp, testing::_, "10.0.0.8", 2, "b", "pw", "theirs",
                                                          P2PCERelayInfo::associate)));
    answer.set_value();
    // The thread has to end before the replacement is removed, as it may still be running inside
    // it.
    creation.join();
    brisk::dns::replace_lookup({});
}

TEST_F(RelayCandidates, TheCalleeJoinsTheRelayOfItsOwnComponent) {
    network_config::instance().get_relay_address("10.0.0.8");
    // The RTCP exchange must skip the candidate of component 1 and the malformed one, and keep
    // only "b". The callee associates with that relay; the caller has it with `none`.
    const component remote = described({"a 1 pw UDP 1 10.0.0.8 1 t 3", "broken", "b 2 pw UDP 1 10.0.0.8 2 t 3"});
    for (const bool callee : {true, false}) {
        candidate_exchange exchange(rm_network_rtcp, callee);
        exchange.set_remote_component_list(remote);
        EXPECT_TRUE(exchange.ice());
        EXPECT_THAT(exchange.remotes(),
                    ElementsAre(FieldsAre(PCT_RelayTcp, testing::_, "10.0.0.8", 2, "b", "pw", "theirs",
                                          callee ? P2PCERelayInfo::associate : P2PCERelayInfo::none)));
    }
}

// A name would be looked up on the network thread; the others would have us send to nobody, a group or everybody, or,
// in the short, octal and hexadecimal forms that the C library also reads, to another host than the text seems to name.
TEST(Candidates, OnlyTheAddressesOfOneHostAreTaken) {
    const log_capture log;
    // Port 0 is refused with the same message as a bad address.
    std::vector<component> refused{described({"a 1 pw UDP 1 10.0.0.8 0 t 1"})};
    for (const std::string host :
         {"host.invalid", "0.0.0.0", "224.0.0.1", "255.255.255.255", "010.0.0.8", "10.8", "0x0a.0.0.8", "167772168"}) {
        // Each host is tried twice, as an ICE candidate and as the plain address of a peer without
        // ICE, because both ways lead to a destination.
        refused.push_back(described({quib::format("a 1 pw UDP 1 %s 1 t 1", host.c_str()).c_str()}));
        refused.push_back({host, 7000});
    }
    // The C interface counts an address's bytes, so it can carry a zero byte, after which the socket layer reads none.
    refused.push_back({std::string("10.0.0.8\0.9", 11), 7000});
    for (const component& remote : refused) {
        candidate_exchange exchange(rm_network_rtp, false);
        exchange.set_remote_component_list(remote);
        EXPECT_TRUE(exchange.remotes().empty()) << remote.address;
    }
    // One message for each description: 1 for port 0, 8 hosts twice and 1 with the zero byte make
    // 18.
    EXPECT_EQ(log.count("it is not a dotted IPv4 address of one host"), std::ssize(refused));
}

TEST(Candidates, APlainAddressHasItsRtcpOnTheNextPort) {
    candidate_exchange exchange(rm_network_rtcp, false);
    exchange.set_remote_component_list(described({}));
    EXPECT_FALSE(exchange.ice());
    // The description gives port 7000 for RTP, so the RTCP exchange must arrive at 7001.
    EXPECT_EQ(exchange.remotes().at(0).port, 7001);
}

TEST(Candidates, OnlyOtherEndpointsOrPortZeroCountAsAChange) {
    candidate_exchange exchange(rm_network_rtp, false);
    EXPECT_TRUE(exchange.set_remote_component_list(described({"a 1 pw UDP 1 10.0.0.8 1 t 1"})));
    // Only the password differs, which is no change; the next line has another id, which is. The
    // last call repeats the same candidate, but with port 0 in the description it counts as
    // changed all the same.
    EXPECT_FALSE(exchange.set_remote_component_list(described({"a 1 other UDP 1 10.0.0.8 1 t 1"})));
    EXPECT_TRUE(exchange.set_remote_component_list(described({"b 1 other UDP 1 10.0.0.8 1 t 1"})));
    EXPECT_TRUE(exchange.set_remote_component_list(described({"b 1 other UDP 1 10.0.0.8 1 t 1"}, 0)));
}

// Works on a `network_config` of its own, so rotations do not carry over from one test to the
// next. "one" has two addresses, "two" has one, and other names fail to resolve.
class RelayRotation : public MediaNetworkTest {
protected:
    RelayRotation() {
        brisk::dns::replace_lookup([this](const std::string& name) -> brisk::dns::result {
            ++lookups;
            if (name == "one") return brisk::dns::host_info{name, {"10.0.0.1", "10.0.0.2"}};
            if (name == "two") return brisk::dns::host_info{name, {"10.0.0.3"}};
            return brisk::dns::error_info{name};
        });
    }
    // The replacement holds `this`, so it must go before the members it uses do.
    ~RelayRotation() override { brisk::dns::replace_lookup({}); }

    // Remembers the address it was given, so that `after_failure` reports that same one as failed.
    std::string next(const char* host = "one") {
        current = config.get_relay_address(host);
        return current.address + ':' + std::to_string(current.port);
    }
    std::string after_failure() {
        // Two streams fail on the same relay.
        config.rotate_relay_address(current);
        // The second report names a relay that has already been left, so it must not skip another
        // step.
        config.rotate_relay_address(current);
        return next();
    }

    network_config config;
    host_port current;
    std::atomic<int> lookups = 0;
};

TEST_F(RelayRotation, AnAddressWhosePortsAllFailedRestsForHalfAnHour) {
    configure("CsTurnPort=5050");
    EXPECT_EQ(next(), "10.0.0.1:5050");
    // The ports are taken in the order 443, 5050, 80. The first address starts at the configured
    // 5050, so it has only 80 left; the second goes through all three. One lookup serves the whole
    // round.
    for (const char* expected : {"10.0.0.1:80", "10.0.0.2:443", "10.0.0.2:5050", "10.0.0.2:80"})
        EXPECT_EQ(after_failure(), expected);
    EXPECT_EQ(lookups, 1);

    quib::sys::clock::advance(20min);
    EXPECT_EQ(next(), "10.0.0.2:80");
    // Now both addresses rest, so the name itself is handed out. The first has rested for 20
    // minutes; 11 more make 31, which brings it back, while the second has had only 11.
    EXPECT_EQ(after_failure(), "one:443");
    quib::sys::clock::advance(11min);
    EXPECT_EQ(next(), "10.0.0.1:443");
}

TEST_F(RelayRotation, EachHostHasItsOwnAddresses) {
    // The port list holds nothing but blanks and commas, and 8080 is not taken up as a port
    // either, so each host begins at 443.
    configure("CsTurnPortStr=, ,\nCsTurnPort=8080");
    EXPECT_EQ(next("one"), "10.0.0.1:443");
    EXPECT_EQ(next("two"), "10.0.0.3:443");
    // When the lookup fails, the name itself is used as the address.
    EXPECT_EQ(next("unknown"), "unknown:443");
    config.save_relay_port(443);
    // Saving a port overwrites the setting, which was 8080 until now.
    EXPECT_EQ(p2p::number_setting("CsTurnPort", 0), 443);
}

}  // namespace
