// One end of a media stream, as its owner drives it.
#pragma once

#include <gmock/gmock.h>

#include <cstdlib>

#include "network_config.h"
#include "quib/settings.h"
#include "test_support/files.h"
#include "test_support/log_capture.h"
#include "test_support/sockets.h"

using namespace std::chrono_literals;
using namespace test_support;

// Owns one service handle and turns its callbacks into mailboxes, one for each kind of event, so
// that a test can wait for them in its own thread.
class stream_service {
public:
    struct local_report {
        std::int32_t result;
        std::string error;
        rm_network::component component;
    };
    struct channel_report {
        std::int32_t kind;
        bool active;
        bool connected;
        endpoint destination;
    };

    // Sent with every connect and expected back in every connection status.
    static constexpr std::int32_t connection_id = 7;
    static constexpr std::uint32_t timeout = 60'000;

    // The callback is registered before the start, so no early event is missed. It gets `this`, so
    // the object must stay at the address where it was built.
    explicit stream_service(rm_network_handle service)
        : handle(service), cookie_(rm_network_register_cb(handle, &on_callback, this)) {
        rm_network_start(handle);
    }
    ~stream_service() {
        // A test may have stopped the service already, so this can be a second stop. It comes
        // first so that no callback is running when the registration and then the handle go.
        rm_network_stop(handle);
        rm_network_unregister_cb(handle, cookie_);
        rm_network_release(handle);
    }

    // The record only points to the payload types, which live as long as this call.
    void connect(const rm_network::component& remote, const std::vector<std::uint8_t>& payload_types = {}) {
        const rm_network_remote_info info{
            connection_id, remote.c_form(), {static_cast<std::int32_t>(payload_types.size()), payload_types.data()}};
        rm_network_connect(handle, &info, timeout);
    }
    // Returns the number of bytes sent, or 0 while there is no connection and after a stop.
    int send(std::string_view packet) {
        const rm_network_buffer buffer{static_cast<std::int32_t>(packet.size()), packet.data()};
        return rm_network_send(handle, &buffer);
    }
    // A report counts only if it is of this kind and both active and connected, since a channel
    // may be reported before it is either.
    channel_report await_active(rm_network_channel_kind kind) {
        return channels.take_until(
            [&](const auto& report) { return report.kind == kind && report.active && report.connected; });
    }

    const rm_network_handle handle;
    mailbox<local_report> reports;
    mailbox<std::pair<std::int32_t, std::string>> statuses;
    mailbox<channel_report> channels;
    mailbox<std::string> packets;

private:
    // `code` decides what `data` points to. Texts and packets are copied into strings, because the
    // test reads them after the callback has returned.
    static void on_callback(int code, void* data, void* user_data) {
        auto& self = *static_cast<stream_service*>(user_data);
        if (code == rm_network_cb_connection_info) {
            const auto& info = *static_cast<rm_network_connection_info*>(data);
            self.reports.put(
                {info.result, vokla::to_string(info.error_text), rm_network::component::from(info.component)});
        } else if (code == rm_network_cb_connection_status) {
            const auto& status = *static_cast<rm_network_connection_status*>(data);
            EXPECT_EQ(status.connection_id, connection_id);
            self.statuses.put({status.code, vokla::to_string(status.text)});
        } else if (code == rm_network_cb_component_status) {
            const auto& status = *static_cast<rm_network_comp_status*>(data);
            self.channels.put({status.channel_kind,
                               status.active,
                               status.connected,
                               {vokla::to_string(status.destination_address), status.destination_port}});
        } else {
            // Whatever is not handled above is taken for a packet, so another kind of callback
            // needs its own branch before this one.
            self.packets.put(std::string(p2p::as_text(rm_network::to_bytes(*static_cast<rm_network_buffer*>(data)))));
        }
    }

    // Declared last so that the mailboxes exist before registration lets a callback fill them.
    quib::callback_cookie cookie_;
};

// Cannot be moved about, as the callbacks hold the services' addresses. Helpers that return a
// stream build it in the return statement, which constructs it in the caller's variable.
struct stream {
    explicit stream(const tag_rm_network_create_info& info) : stream(rm_network_create(&info)) {}

    void build() {
        for (const auto* service : {&rtcp, &rtp}) rm_network_build_channel(service->handle, nullptr, service->timeout);
    }
    // Fills in the components that `connect_to` hands to the other end, so it must come before
    // that. A failed assertion leaves this function only, and the test goes on.
    void await_candidates() {
        for (auto [service, own] : {std::pair{&rtp, &rtp_component}, std::pair{&rtcp, &rtcp_component}}) {
            auto report = service->reports.take();
            ASSERT_EQ(report.result, 0) << report.error;
            *own = report.component;
        }
    }
    void gather() {
        build();
        await_candidates();
    }
    void connect_to(const stream& other) {
        rtp.connect(other.rtp_component);
        rtcp.connect(other.rtcp_component);
    }
    void await_active(rm_network_channel_kind kind) {
        rtp.await_active(kind);
        rtcp.await_active(kind);
    }

    stream_service rtp, rtcp;
    rm_network::component rtp_component, rtcp_component;

private:
    // The handles are copied into the two services before the pair that carried them is freed; the
    // services release the handles themselves.
    explicit stream(rm_network_handles* pair) : rtp(pair->rtp), rtcp(pair->rtcp) { std::free(pair); }
};

// Takes the next packet from each mailbox, so none may be left over from earlier. One call sends
// four packets in all.
inline void expect_media_both_ways(stream& first, stream& second) {
    for (auto [from, to] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
        // A hex escape takes in every hex digit after it, so the text must go on with a letter
        // beyond f. Here that makes 1 + 3 = 4 bytes.
        EXPECT_EQ(from->rtp.send("\x80rtp"), 4);
        EXPECT_EQ(from->rtcp.send("\x81rtcp"), 5);
        EXPECT_EQ(to->rtp.packets.take(), "\x80rtp");
        EXPECT_EQ(to->rtcp.packets.take(), "\x81rtcp");
    }
}

/// Gives each test settings of its own, and a relay rotation that has not begun.
class MediaNetworkTest : public testing::Test {
protected:
    MediaNetworkTest() { rm_network::network_config::instance().reset(); }
    ~MediaNetworkTest() override { quib::settings::release_root(root_); }

    void configure(const std::string& lines) const {
        write_file(folder_ / "settings.ini", "[CallService]\n" + lines + '\n');
    }

    /// The texts must outlive the record.
    static tag_rm_network_create_info create_info(bool callee, const std::string& local, const std::string& stun,
                                                  const std::string& relay) {
        using vokla::to_counted_string;
        // Thread 1 gives the service a thread of its own, while with 0 its owner must pump it. The
        // relay has no port here, as that comes from the settings.
        return {.thread = 1,
                .local_profile = {1, callee, to_counted_string("relay-token")},
                .remote_profile = {1, !callee},
                .host_profile = {{to_counted_string(relay)},
                                 {to_counted_string(stun), 3478},
                                 to_counted_string(local),
                                 rm_network_all_candidates}};
    }

    log_capture log;

private:
    const temp_folder folder_;
    // Follows `folder_`, whose path it needs. The destructor's body releases the root before the
    // folder is removed.
    const quib::settings::root_handle root_ = quib::settings::init_root(1, folder_ / "settings.ini");
};
