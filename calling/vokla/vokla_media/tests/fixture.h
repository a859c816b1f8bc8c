#pragma once

#include <gmock/gmock.h>

#include <deque>
#include <functional>

#include "fake_media_servers/stun_server.h"
#include "quib/settings.h"
#include "test_support/process.h"
#include "test_support/sockets.h"
#include "vokla_media/streams/media_stream.h"

namespace vokla {

/// Stands in for a call: it owns a stream, its settings and the queue that the stream posts to.
class call_side {
public:
    /// The oldest such event that has not been taken yet; it waits for one.
    template <class Event>
    Event take() {
        const auto found = await(Event::id);
        return static_cast<const Event&>(found->held);
    }
    template <class Event>
    bool has() {
        const auto found = find(Event::id);
        return found != posted_.end();
    }

    /// Gathers the candidates and returns the description as the peer would get it.
    connection_info_ptr discover(const connection_info_ptr& remote = nullptr);
    void await_transport();

    settings values;
    quib::sf::event_queue queue;
    std::unique_ptr<media_stream> stream;

private:
    using holders = std::deque<quib::sf::event_queue::holder>;

    holders::iterator find(int id);
    quib::sf::event_queue::holder await(int id);

    holders posted_;
};

/// A stream without an engine, which sends what it is told and counts what it gets.
class raw_stream final : public media_stream {
public:
    raw_stream(quib::sf::event_queue& owner, media_stream_create_info info, codec_vector codecs);
    ~raw_stream() override { destroy(); }

    void destroy() override { destroy_rm_network(); }
    void send(int code, std::string_view bytes);

    test_support::mailbox<std::string> received;

private:
    void on_read_rtp_data(packet data) override {
        received.put({reinterpret_cast<const char*>(data.data()), data.size()});
    }
};

class StreamTest : public ::testing::Test {
protected:
    StreamTest();
    ~StreamTest() override;

    media_stream_create_info create_info(const call_side& side, media_ptr media) const;
    /// Takes alice and bob through an offer and an answer until both transports work. `edit` may change each on its
    /// way.
    void connect(const std::function<void(media_connection_info&, bool is_offer)>& edit = {});
    /// Starts and stops alice's media, every other time in vain, while bob's raw stream floods her with `packet`.
    void start_and_stop_under_flood(const std::string& packet, const media_ptr& working, const media_ptr& failing);

    test_support::temp_folder folder;
    call_side alice, bob;

private:
    const std::string stun_address_ = test_support::private_loopback_address();
    std::optional<fake::stun_server> stun_;
    quib::settings::root_handle root_;
};

}  // namespace vokla
