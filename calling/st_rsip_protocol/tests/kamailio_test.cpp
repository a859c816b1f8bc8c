#include <gmock/gmock.h>

#include "sip_fixture/protocol_client.h"
#include "test_support/log_capture.h"
#include "test_support/stock_servers.h"

namespace {

using namespace sip_fixture;

struct party : protocol_client {
    using protocol_client::protocol_client;

    st_protocol_session session = 0;
};

struct WithKamailio : testing::Test {
    void ring() {
        alice.session = st_protocol_create_session_handle(alice);
        st_protocol_create_outgoing_session(alice, alice.session, &offer);
        bob.session = bob.reports.await(st_protocol_register_incoming_session).handle;
        st_protocol_alert_incoming_session(bob, bob.session, nullptr, false);
        alice.reports.await(st_protocol_session_ringing);
    }

    void update_refresh_and_message(party& from, party& to) {
        st_protocol_update_session_media(from, from.session, &offer);
        to.reports.await(st_protocol_session_update);
        st_protocol_accept_session_update(to, to.session, &offer);
        from.reports.await(st_protocol_session_update_ok);
        st_protocol_acknowledge_session_update(from, from.session);
        to.reports.await(st_protocol_session_update_acknowledge);

        st_protocol_send_session_timer(from, from.session);
        to.reports.await(st_protocol_session_timer);
        from.reports.await(st_protocol_session_timer_ok);

        rmp::custom_params text;
        text.params.add("hello", "text");
        const rmp_custom_params plain = text.get();
        st_protocol_send_session_custom_msg(from, from.session, &plain, 1);
        EXPECT_EQ(to.reports.await(st_protocol_session_custom_msg).part("text"), "hello");
        from.reports.await(st_protocol_session_custom_msg_ok);
    }

    test_support::kamailio server;
    party alice{"alice"};
    party bob{"bob"};
    const st_protocol::session_params call = audio_call("bob");
    const st_session_params offer = call.to_c();
};

TEST_F(WithKamailio, RegistersRefreshesSubscribesAndUnregisters) {
    alice.log_in(server.where());
    st_protocol_register_keepalive(alice);
    st_protocol_register_refresh(alice);
    const st_subscribe_params params{vokla::to_counted_string("billing"), 600};
    st_protocol_subscribe(alice, st_protocol_create_subscription(alice, &params));
    EXPECT_THAT(alice.reports.codes_until(st_protocol_subscribe_notification),
                testing::ElementsAre(st_protocol_subscribe_ok, st_protocol_subscribe_notification));
    st_protocol_unregister(alice);
    EXPECT_EQ(alice.reports.take().code, st_protocol_unregister_ok);
}

TEST_F(WithKamailio, CarriesAWholeCallAndACancelledOne) {
    alice.log_in(server.where());
    bob.log_in(server.where());
    ring();
    st_protocol_accept_incoming_session(bob, bob.session, &offer);
    alice.reports.await(st_protocol_session_connected);
    st_protocol_acknowledge_outgoing_session(alice, alice.session);
    bob.reports.await(st_protocol_session_acknowledge);
    update_refresh_and_message(alice, bob);
    update_refresh_and_message(bob, alice);
    st_protocol_terminate_session(bob, bob.session);
    alice.reports.await(st_protocol_session_terminate);

    ring();
    st_protocol_terminate_session(alice, alice.session);
    EXPECT_EQ(bob.reports.await(st_protocol_session_cancel).handle, bob.session);
}

protocol_client::options through(vokla_proxy_type type, const test_support::stock_server& proxy,
                                 const char* password = "") {
    protocol_client::options settings;
    settings.proxy.type = type;
    settings.proxy.address = proxy.where().address;
    settings.proxy.port = proxy.where().port;
    settings.proxy.user = "user";
    settings.proxy.password = password;
    return settings;
}

TEST_F(WithKamailio, RegistersThroughEachKindOfProxy) {
    const test_support::log_capture log;
    const test_support::dante socks4;
    const test_support::microsocks socks5("user", "secret-right");
    const test_support::tinyproxy https;
    protocol_client("a", through(VOKLA_PROXY_SOCKS4, socks4)).log_in(server.where());
    protocol_client("b", through(VOKLA_PROXY_SOCKS5, socks5, "secret-right")).log_in(server.where());
    protocol_client("c", through(VOKLA_PROXY_HTTPS, https)).log_in(server.where());

    protocol_client refused("d", through(VOKLA_PROXY_SOCKS5, socks5, "secret-wrong"));
    refused.send_register(server.where());
    EXPECT_EQ(refused.reports.take().code, st_protocol_register_connection_fail);
    st_protocol_destroy_register(refused);
    EXPECT_FALSE(refused.reports.try_take());
    EXPECT_FALSE(log.contains("secret-"));
}

TEST(ThroughAProxy, TheServerIsToldWhichOne) {
    const test_support::tinyproxy https;
    fake::sip_server server;
    server.record();
    protocol_client("alice", through(VOKLA_PROXY_HTTPS, https)).log_in(server.where());
    EXPECT_EQ(server.await("REGISTER")["O-Proxy-Info"], "addr=" + https.where().text() + "; type=https");
}

}  // namespace
