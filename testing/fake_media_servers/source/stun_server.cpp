#include "fake_media_servers/stun_server.h"

#include "server_parts.h"

namespace fake {

using namespace server;

namespace {

constexpr std::uint16_t binding_request = 0x0001;
constexpr std::uint16_t binding_response = 0x0101;
constexpr std::uint16_t mapped_address = 0x0001;
constexpr std::uint16_t change_request = 0x0003;
constexpr std::uint16_t changed_address = 0x0005;

// The server's ports are numbered so that these two bits of an index say which address and port it has.
constexpr std::size_t other_port = 1;
constexpr std::size_t other_address = 2;

}  // namespace

class stun_server::impl {
public:
    explicit impl(const options& settings)
        : tcp(io.context, settings.address, settings.tcp_port,
              [this] { return std::bind_front(&impl::on_input, this); }),
          settings_(settings) {
        open_ports(settings.address);
        if (!settings.alternate_address.empty()) open_ports(settings.alternate_address);
        io.start();
    }

    ~impl() { io.stop(); }

    io_thread io;
    listener tcp;
    tamper_function edit;
    int requests = 0;

private:
    void open_ports(const std::string& address) {
        for (const std::uint16_t number : {port, std::uint16_t{port + 1}}) {
            const auto index = ports_.size();
            ports_.emplace_back(io.context, udp::endpoint(asio::ip::make_address_v4(address), number))
                .serve([this, index](byte_view data, const udp::endpoint& from) { on_datagram(index, data, from); });
        }
    }

    void on_datagram(std::size_t index, byte_view data, const udp::endpoint& sender) {
        const auto request = message::parse(data);
        if (!request || request->type != binding_request) return;
        ++requests;
        const std::size_t change = request->number(change_request) >> 1 & (other_port | other_address);
        if (!passes_nat(change) || (index ^ change) >= ports_.size()) return;
        const auto reply = answer(*request, mapping(sender, index));
        if (!reply.empty()) ports_[index ^ change].send(reply, sender);
    }

    void on_input(stream& from, bytes& input) {
        while (const auto size = message::complete_size(input)) {
            ++requests;
            if (const auto request = message::parse({input.data(), *size})) from.send(answer(*request, from.peer()));
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(*size));
        }
    }

    bool passes_nat(std::size_t change) const {
        if (change == 0 || settings_.nat == nat_kind::none || settings_.nat == nat_kind::full_cone) return true;
        return change == other_port && settings_.nat == nat_kind::restricted_cone;
    }

    udp::endpoint mapping(const udp::endpoint& sender, std::size_t index) const {
        if (settings_.nat == nat_kind::none || settings_.nat == nat_kind::firewall) return sender;
        const auto shift = settings_.nat == nat_kind::symmetric ? index : 0;
        return {asio::ip::make_address_v4(settings_.public_address), static_cast<std::uint16_t>(sender.port() + shift)};
    }

    bytes answer(const message& request, const udp::endpoint& mapped) const {
        message response{binding_response, request.id};
        response.set_address(mapped_address, mapped);
        response.set_address(changed_address, ports_.back().local());
        auto encoded = response.encode();
        if (edit) edit(encoded);
        return encoded;
    }

    options settings_;
    std::deque<datagram_port> ports_;
};

stun_server::stun_server(const options& settings) : impl_(std::make_unique<impl>(settings)) {}

stun_server::~stun_server() = default;

void stun_server::tamper(tamper_function edit) {
    impl_->io.call([&] { impl_->edit = std::move(edit); });
}

void stun_server::fall_silent() {
    tamper([](bytes& answer) { answer.clear(); });
}

void stun_server::drop_connections() {
    impl_->io.call([&] { impl_->tcp.drop_connections(); });
}

int stun_server::requests() const {
    return impl_->io.call([&] { return impl_->requests; });
}

}  // namespace fake
