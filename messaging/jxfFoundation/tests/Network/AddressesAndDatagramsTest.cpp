#include "NetworkFixture.h"
#include "jxf/Network/JXFHostEntry.h"
#include "jxf/Network/JXFNetUtil.h"
#include "jxf/Network/JXFNetworkInterfaceWatcher.h"
#include "jxf/Network/JXFUDPConnection.h"
#include "test_support/network_namespace.h"

namespace {

using testing::ElementsAre;
using Errors = JXFCommonErrors;

struct UDP : Network {
    std::string awaitDatagram(JXFStringPtr& sender) {
        std::string bytes(100, '\0');
        bytes.resize(static_cast<std::size_t>(std::max(udp->readFrom(bytes.data(), 100, sender, 30'000), 0)));
        return bytes;
    }

    const JXFSharedPtr<JXFUDPConnection> udp = JXFUDPConnection::createNetworkConnection();
    const JXFSharedPtr<Owner> owner = jxfMake<Owner>(udp);
    const test_support::udp_socket peer;
};

TEST_F(UDP, ReportsTheSenderAndSurvivesAnEmptyDatagram) {
    owner->reading = false;
    udp->bind(JXFString::make("127.0.0.1:0"), true, error);
    EXPECT_EQ(udp->writeTo("ping", 4, addressOf(peer.local())), 4);
    const test_support::endpoint ours = peer.receive()->sender;
    EXPECT_EQ(udp->localConnectionString()->view(), ours.text());

    peer.send("", ours);
    peer.send("pong", ours);
    ASSERT_TRUE(owner->await("Read"));
    JXFStringPtr sender;
    EXPECT_EQ(awaitDatagram(sender), "");
    EXPECT_EQ(awaitDatagram(sender), "pong");
    EXPECT_EQ(sender->view(), peer.local().text());
    EXPECT_EQ(udp->readFrom(nullptr, 0, sender, 1), 0);
}

TEST_F(UDP, IsUsableAtOnceAfterConnectAndLetsGoOfItsSocketOnDisconnect) {
    udp->bind(JXFString::make("127.0.0.1:0"), true, error);
    udp->connect(addressOf(peer.local()), true, error);
    EXPECT_EQ(udp->write("ping", 4), 4);
    const test_support::endpoint ours = peer.receive()->sender;
    peer.send("pong", ours);
    ASSERT_TRUE(pumpUntil([&] { return owner->received == "pong"; }));

    udp->connect(JXFString::make(""), true, error);
    EXPECT_TRUE(udp->isBound() && !udp->isConnected() && !error.failed());
    EXPECT_NO_THROW(test_support::udp_socket{ours});
}

TEST_F(UDP, FailedTransfersAreErrorEvents) {
    const auto lastError = [&] {
        return owner->last->eventData().dynamicCast<JXFString>()->c_str() +
               (' ' + std::to_string(owner->last->eventParameter()));
    };
    char byte = 0;
    EXPECT_EQ(udp->read(&byte, 1), -1);
    EXPECT_EQ(lastError(), "FND.0001 1");
    udp->bind(JXFString::make("127.0.0.1:0"), false, error);
    EXPECT_EQ(udp->writeTo("x", 1, JXFString::make("127.0.0.1:70000")), -1);
    EXPECT_EQ(lastError(), "FND.0208 2");
    EXPECT_THAT(owner->events, ElementsAre("Error", "Error"));
}

using Addresses = Network;

TEST_F(Addresses, ConvertBetweenTextAndBytes) {
    const auto convert = [&](const char* text) {
        return JXFHostEntry::convertToIPAddress(JXFString::make(text), error);
    };
    EXPECT_STREQ(convert("192.168.1.2:5050")->toString(1), "192.168.1.2:5050");
    EXPECT_STREQ(convert("localhost")->toString(1), "127.0.0.1:0");
    EXPECT_EQ(convert("2001:db8::1:443")->asString(false)->view(), "2001:db8::1");
    EXPECT_TRUE(convert("10.0.0.1:80")->compare(convert("10.0.0.1:81"), false));
    EXPECT_FALSE(convert("10.0.0.1:80")->compare(convert("10.0.0.1:81"), true));
    EXPECT_FALSE(convert("0.0.0.0")->compare(convert(":::0"), false));
    EXPECT_FALSE(JXFIPAddress().asString(false));

    std::array<unsigned char, 4> bytes{};
    JXFNetUtil::inet_addr(JXFString::make("10.1.2.3"), bytes.data(), 4, error);
    EXPECT_FALSE(error.failed());
    JXFNetUtil::inet_addr(JXFString::make("::1"), bytes.data(), 4, error);
    EXPECT_THAT(bytes, ElementsAre(10, 1, 2, 3));
    EXPECT_EQ(std::exchange(error, {}), Errors::FND_commonUnknownError);

    EXPECT_FALSE(convert("10.0.0.1:70000"));
    EXPECT_EQ(error, Errors::FND_netInvalidConnectionString);
}

TEST_F(Addresses, TheEnvironmentCanNameTheLocalAddress) {
    const test_support::scoped_variable chosen("JXF_LOCAL_ADDRESS", "127.0.0.2");
    EXPECT_EQ(JXFNetUtil::getLocalIP4Addresses(0, error)->view(), "127.0.0.2");
    EXPECT_FALSE(JXFNetUtil::getLocalIP4Addresses(1, error));
    EXPECT_EQ(error, Errors::FND_commonIndexOutOfRange);
}

TEST_F(Addresses, ChangesAreReportedToEveryListener) {
    if (const std::string why = test_support::network_namespace::unavailable(); !why.empty()) GTEST_SKIP() << why;
    struct Listener : JXFEventListener {
        void processEvent(JXFSharedPtr<JXFEvent> event) override {
            changes.push_back((event->eventParameter() ? "+" : "-") +
                              std::string(event->eventData().dynamicCast<JXFString>()->view()));
        }
        std::vector<std::string> changes;
    } staying, leaving;
    const test_support::network_namespace network;
    const test_support::network_namespace::visit inside(network);
    const auto watcher = JXFNetworkInterfaceWatcher::get();
    const int descriptors = test_support::open_descriptors();
    const auto change = [&](const std::string& command) {
        const std::size_t before = staying.changes.size();
        network.shell(command);
        return pumpUntil([&] { return staying.changes.size() > before; });
    };

    for (Listener* listener : {&leaving, &staying, &staying}) watcher->add(listener);
    ASSERT_TRUE(change("ip address add 10.9.0.1/24 dev lo"));
    EXPECT_EQ(JXFNetUtil::getLocalIP4Addresses(0, error)->view(), "10.9.0.1");
    watcher->remove(&leaving);
    ASSERT_TRUE(change("ip link set lo mtu 9000; ip address add 10.8.0.1/24 dev lo"));
    ASSERT_TRUE(change("ip address del 10.9.0.1/24 dev lo"));
    watcher->remove(&staying);

    EXPECT_THAT(staying.changes, ElementsAre("+10.9.0.1", "+10.9.0.1, 10.8.0.1", "-10.8.0.1"));
    EXPECT_THAT(leaving.changes, ElementsAre("+10.9.0.1"));
    EXPECT_EQ(test_support::open_descriptors(), descriptors);
}

}  // namespace
