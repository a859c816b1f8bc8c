/*
 * Drives the account-information service end to end against a fake SIP server, with a logged-in
 * protocol client between them. start() builds a fresh service whose callback copies reports into
 * a box; a test then awaits the SUBSCRIBE, answers or notifies through the server, and takes the
 * reports out in order. The last test goes past the service and calls the protocol's subscription
 * functions directly.
 */
#include <gmock/gmock.h>

#include "sip_fixture/protocol_client.h"
#include "st_acctinfo/st_acctinfo.h"

namespace {

using namespace sip_fixture;
using fake::sip_message;

struct AccountInformation : testing::Test {
    AccountInformation() {
        server.record();
        alice.log_in(server.where());
        server.intercept([](const sip_message&) { return true; });
    }
    // Runs before the members go, so the client and the report box that the service was given
    // outlive it.
    ~AccountInformation() override { st_acctinfo_destroy(service); }

    void start() {
        const tag_st_acctinfo_create_info info{1, 1, 0, alice};
        // The new service is created before the exchange, so the old one is destroyed only once
        // its successor exists.
        st_acctinfo_destroy(std::exchange(service, st_acctinfo_create(&info)));
        const auto collect = [](int code, void* data, void* box) {
            report copy{code};
            // The payload has this type only for a received report, and is copied because the test
            // reads it after the callback has returned.
            if (code == st_acctinfo_received)
                copy.params.custom = rmp::custom_params(*static_cast<rmp_custom_params*>(data));
            static_cast<report_box*>(box)->put(copy);
        };
        st_acctinfo_register_cb(service, collect, &reports);
        st_acctinfo_start(service);
    }

    void notify(const sip_message& subscribe, int cseq, const std::string& document) {
        // To and From change places because a NOTIFY travels against its SUBSCRIBE; the kept
        // Call-ID ties both to one dialog.
        server.send(fake::sip_request("NOTIFY", subscribe["To"], subscribe["From"], subscribe["Call-ID"], cseq)
                        .with_body("application/billing+xml", document));
    }

    temp_settings settings{"LoginKeepAlive=600"};
    fake::sip_server server;
    protocol_client alice{"alice"};
    report_box reports;
    st_acctinfo_handle service = nullptr;
};

TEST_F(AccountInformation, ANotifyIsReportedBeforeAndAfterThe200) {
    start();
    const sip_message subscribe = server.await("SUBSCRIBE");
    EXPECT_EQ(subscribe["Expires"], "600");
    notify(subscribe, 1, "early");
    server.send(subscribe.answer(200));
    notify(subscribe, 2, "late");

    EXPECT_EQ(reports.take().part("billing+xml"), "early");
    EXPECT_EQ(reports.take().part("billing+xml"), "late");
    EXPECT_TRUE(st_acctinfo_stop(service));
    // After the stop nobody wants this NOTIFY, so it must be refused with 481.
    notify(subscribe, 3, "unwanted");
    server.await("481 NOTIFY");
}

// The bound that registration puts on the same setting: never refreshed, the subscription still asks for an hour.
TEST_F(AccountInformation, TheExpiryIsTheLoginKeepAliveWithinItsBounds) {
    const std::pair<const char*, const char*> cases[] = {{"600", "600"}, {"10000", "10000"}, {"10001", "3600"},
                                                         {"0", "3600"},  {"-5", "3600"},     {"", "3600"}};
    for (const auto& [setting, expiry] : cases) {
        settings.write(std::string("LoginKeepAlive=") + setting);
        start();
        EXPECT_EQ(server.await("SUBSCRIBE")["Expires"], expiry) << setting;
        EXPECT_TRUE(st_acctinfo_stop(service));
    }
}

TEST_F(AccountInformation, AnythingBut200IsAFailure) {
    start();
    // 202 is a success code in SIP, yet here it must count as a failure.
    server.send(server.await("SUBSCRIBE").answer(202));
    EXPECT_EQ(reports.take().code, st_acctinfo_failed);
    EXPECT_TRUE(st_acctinfo_stop(service));
}

TEST_F(AccountInformation, AStopStraightAfterStartReturns) {
    for (int round = 0; round < 1000; ++round) {
        start();
        ASSERT_TRUE(st_acctinfo_stop(service));
    }
}

// Each would go out as a SUBSCRIBE that no server takes: a package that is no token, an expiry of some 136 years.
TEST_F(AccountInformation, TheProtocolRefusesASubscriptionThatCannotBeWritten) {
    // As an unsigned number -5 would be 4294967291 seconds.
    const std::pair<std::string, std::int32_t> refused[] = {
        {"", 60}, {"two words", 60}, {"a\r\nX: y", 60}, {"billing", -5}};
    for (const auto& [package, expiry] : refused) {
        const st_subscribe_params params{vokla::to_counted_string(package), expiry};
        EXPECT_EQ(st_protocol_create_subscription(alice, &params), 0U) << package << ' ' << expiry;
    }
    // Zero is valid, unlike a negative expiry: it fetches the state once and must not be raised to
    // 3600.
    const st_subscribe_params zero{vokla::to_counted_string("billing"), 0};
    const st_protocol_subscription fetch = st_protocol_create_subscription(alice, &zero);
    st_protocol_subscribe(alice, fetch);
    EXPECT_EQ(server.await("SUBSCRIBE")["Expires"], "0");
    st_protocol_destroy_subscription(alice, fetch);
}

}  // namespace
