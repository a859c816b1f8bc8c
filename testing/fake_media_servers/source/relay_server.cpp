#include "fake_media_servers/relay_server.h"

#include "server_parts.h"

#include <algorithm>

namespace fake {

using namespace server;
using namespace std::chrono_literals;

namespace {

namespace attribute {
constexpr std::uint16_t allocated_address = 0x0001;
constexpr std::uint16_t error = 0x0009;
constexpr std::uint16_t peer_address = 0x0011;
constexpr std::uint16_t token = 0x1002;
constexpr std::uint16_t session_id = 0x1004;
constexpr std::uint16_t connection_name = 0x1008;
constexpr std::uint16_t relay_port = 0x1009;
constexpr std::uint16_t undefined = 0x0777;
}  // namespace attribute

constexpr std::uint16_t answer_bit = 0x0100;
constexpr std::size_t record_prefix = 4;

/// One end of a session, reachable over UDP, TCP or both.
struct party {
    std::optional<udp::endpoint> datagrams;
    std::weak_ptr<stream> connection;
};

struct session {
    std::unique_ptr<datagram_port> port;
    std::string id;
    party owner;
    party guest;
    /// The connection that asked for the allocation, when it came over TCP: the allocation ends with it.
    std::weak_ptr<stream> allocated_by{};
    bool allocated_over_tcp = false;

    /// Its ports can go, since nobody can reach it any more.
    bool ended() const {
        return allocated_over_tcp && allocated_by.expired() && owner.connection.expired() && guest.connection.expired();
    }
};

/// Where a request or a packet came from and, once it has opened or joined one, its place in a session.
struct client {
    stream* connection = nullptr;
    udp::endpoint address{};
    session* joined = nullptr;
    bool is_owner = false;
};

/// Media can begin with any bytes, but only a request has a transaction ID of one repeated value.
std::optional<message> as_request(byte_view data) {
    auto parsed = message::parse(data);
    if (parsed && std::ranges::count(parsed->id, parsed->id[0]) == std::ssize(parsed->id)) return parsed;
    return std::nullopt;
}

}  // namespace

class relay_server::impl {
public:
    explicit impl(const options& settings)
        : tcp(io.context, settings.address, settings.port,
              [this] { return std::bind_front(&impl::on_input, this, std::make_shared<client>()); }),
          settings_(settings) {
        io.start();
    }

    ~impl() { io.stop(); }

    io_thread io;
    listener tcp;
    std::map<request_type, fault> faults;
    bytes associate_suffix;
    std::vector<request> requests;
    int forwarded_over_udp = 0;
    int forwarded_over_tcp = 0;

private:
    void on_input(const std::shared_ptr<client>& from, stream& connection, bytes& input) {
        from->connection = &connection;
        while (const auto used = consume(*from, input)) {
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(used));
        }
    }

    std::size_t consume(client& from, byte_view input) {
        if (input.size() < record_prefix) return 0;
        // Records are short, so their length begins with a zero byte; the requests within a session do not.
        const bool is_record = from.joined && input[0] == 0;
        const auto size = is_record ? record_prefix + number(input.first(record_prefix))
                                    : message::complete_size(input).value_or(SIZE_MAX);
        if (size > input.size()) return 0;
        on_packet(from, input.first(size).subspan(is_record ? record_prefix : 0));
        return size;
    }

    void on_datagram(session& at, byte_view data, const udp::endpoint& sender) {
        if (settings_.block_udp) return;
        const bool is_owner = at.owner.datagrams == sender;
        client from{nullptr, sender, is_owner || at.guest.datagrams == sender ? &at : nullptr, is_owner};
        on_packet(from, data);
    }

    void on_packet(client& from, byte_view data) {
        if (const auto parsed = as_request(data)) return on_request(from, *parsed);
        if (from.joined) forward(*from.joined, from.is_owner ? from.joined->guest : from.joined->owner, data);
    }

    void forward(session& within, const party& to, byte_view packet) {
        if (to.datagrams) {
            ++forwarded_over_udp;
            within.port->send(packet, *to.datagrams);
        } else if (const auto connection = to.connection.lock()) {
            ++forwarded_over_tcp;
            bytes record;
            append_number(record, static_cast<std::uint32_t>(packet.size()), record_prefix);
            record.insert(record.end(), packet.begin(), packet.end());
            connection->send(record);
        }
    }

    void on_request(client& from, const message& received) {
        const request& asked = requests.emplace_back(
            request{request_type{received.type}, from.connection != nullptr, received.text(attribute::token),
                    received.text(attribute::session_id), received.number(attribute::connection_name),
                    received.number(attribute::relay_port)});
        const auto found = sessions_.find(asked.port);
        session* const named = found == sessions_.end() ? nullptr : &found->second;

        message answer{static_cast<std::uint16_t>(received.type | answer_bit), received.id};
        auto outcome = faults[asked.type];
        if (outcome == fault::none && !grant(from, asked, received, named, answer)) outcome = fault::refusal;
        if (outcome == fault::silence || asked.type == request_type::reconnect) return;
        if (outcome == fault::refusal) answer.attributes[attribute::error] = {0, 0, 4, 1};
        if (outcome == fault::garbage) answer.attributes[attribute::undefined] = {1, 2, 3, 4};

        auto encoded = answer.encode();
        if (asked.type == request_type::associate) std::ranges::copy(associate_suffix, std::back_inserter(encoded));
        if (!from.connection) {
            if (named) named->port->send(encoded, from.address);
        } else if (settings_.byte_by_byte) {
            from.connection->send(encoded, 1, 1ms);
        } else {
            from.connection->send(encoded);
        }
    }

    bool grant(client& from, const request& asked, const message& received, session* named, message& answer) {
        if (!settings_.token.empty() && asked.token != settings_.token) return false;
        if (asked.type == request_type::allocate) {
            answer.set_address(attribute::allocated_address, allocate(from.connection));
            return true;
        }
        if (!named || (asked.type != request_type::open_session && asked.session_id != named->id)) return false;

        if (asked.type == request_type::open_session) answer.set_text(attribute::session_id, named->id);
        if (const auto plain_peer = received.address(attribute::peer_address)) named->guest = {plain_peer, {}};
        from.joined = named;
        from.is_owner = asked.type != request_type::associate;
        party& seat = from.is_owner ? named->owner : named->guest;
        if (from.connection) {
            seat.connection = from.connection->weak_from_this();
        } else {
            seat.datagrams = from.address;
        }
        return true;
    }

    /// Reserves two ports, once the ports of allocations that have ended are given back. Not when the request came
    /// in a datagram, which may have reached one of those ports, still busy with it.
    udp::endpoint allocate(stream* connection) {
        if (connection) std::erase_if(sessions_, [](const auto& entry) { return entry.second.ended(); });
        const auto address = asio::ip::make_address_v4(settings_.address);
        for (;;) {
            auto first = std::make_unique<datagram_port>(io.context, udp::endpoint(address, 0));
            auto allocated = first->local();
            try {
                const udp::endpoint next(address, static_cast<std::uint16_t>(allocated.port() + 1));
                open_session(std::make_unique<datagram_port>(io.context, next), connection);
            } catch (const boost::system::system_error& error) {
                if (error.code() == asio::error::address_in_use) continue;
                throw;
            }
            open_session(std::move(first), connection);
            return allocated;
        }
    }

    void open_session(std::unique_ptr<datagram_port> port, stream* allocated_by) {
        const auto number = port->local().port();
        session& opened = sessions_[number];
        if (allocated_by) {
            opened.allocated_by = allocated_by->weak_from_this();
            opened.allocated_over_tcp = true;
        }
        // Not a multiple of four long, so that clients meet the fill bytes.
        opened.id = "s" + std::to_string(number);
        opened.port = std::move(port);
        opened.port->serve(std::bind_front(&impl::on_datagram, this, std::ref(opened)));
    }

    options settings_;
    std::map<std::uint32_t, session> sessions_;
};

relay_server::relay_server(const options& settings) : impl_(std::make_unique<impl>(settings)) {}

relay_server::~relay_server() = default;

std::uint16_t relay_server::port() const { return impl_->tcp.port(); }

void relay_server::misbehave(request_type type, fault what) {
    impl_->io.call([&] { impl_->faults[type] = what; });
}

void relay_server::append_to_associate_answers(std::vector<std::uint8_t> bytes) {
    impl_->io.call([&] { impl_->associate_suffix = std::move(bytes); });
}

void relay_server::drop_connections() {
    impl_->io.call([&] { impl_->tcp.drop_connections(); });
}

std::vector<relay_server::request> relay_server::requests() const {
    return impl_->io.call([&] { return impl_->requests; });
}

int relay_server::forwarded_over_udp() const {
    return impl_->io.call([&] { return impl_->forwarded_over_udp; });
}

int relay_server::forwarded_over_tcp() const {
    return impl_->io.call([&] { return impl_->forwarded_over_tcp; });
}

}  // namespace fake
