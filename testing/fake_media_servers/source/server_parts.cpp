#include "server_parts.h"

#include <boost/asio/write.hpp>

#include <algorithm>

namespace fake::server {

using boost::system::error_code;

std::uint32_t number(byte_view big_endian) {
    std::uint32_t value = 0;
    for (const auto byte : big_endian) value = value << 8 | byte;
    return value;
}

void append_number(bytes& out, std::uint32_t value, int width) {
    while (width-- > 0) out.push_back(static_cast<std::uint8_t>(value >> (8 * width)));
}

std::optional<std::size_t> message::complete_size(byte_view stream) {
    if (stream.size() < header_size) return std::nullopt;
    const std::size_t size = header_size + server::number(stream.subspan(2, 2));
    return size <= stream.size() ? std::optional(size) : std::nullopt;
}

std::optional<message> message::parse(byte_view data) {
    if (complete_size(data) != data.size()) return std::nullopt;
    message result{static_cast<std::uint16_t>(server::number(data.first(2)))};
    std::copy_n(data.begin() + 4, result.id.size(), result.id.begin());
    for (auto rest = data.subspan(header_size); !rest.empty();) {
        if (rest.size() < 4 || rest.size() - 4 < server::number(rest.subspan(2, 2))) return std::nullopt;
        const auto value = rest.subspan(4, server::number(rest.subspan(2, 2)));
        result.attributes[static_cast<std::uint16_t>(server::number(rest.first(2)))].assign(value.begin(), value.end());
        rest = rest.subspan(4 + value.size());
    }
    return result;
}

bytes message::encode() const {
    bytes body;
    for (const auto& [attribute, value] : attributes) {
        append_number(body, attribute, 2);
        append_number(body, static_cast<std::uint32_t>(value.size()), 2);
        body.insert(body.end(), value.begin(), value.end());
    }
    bytes out;
    append_number(out, type, 2);
    append_number(out, static_cast<std::uint32_t>(body.size()), 2);
    std::ranges::copy(id, std::back_inserter(out));
    std::ranges::copy(body, std::back_inserter(out));
    return out;
}

std::uint32_t message::number(std::uint16_t attribute) const {
    const auto found = attributes.find(attribute);
    return found == attributes.end() ? 0 : server::number(found->second);
}

std::string message::text(std::uint16_t attribute) const {
    const auto found = attributes.find(attribute);
    if (found == attributes.end()) return {};
    return {found->second.begin(), std::ranges::find(found->second, 0)};
}

std::optional<udp::endpoint> message::address(std::uint16_t attribute) const {
    const auto found = attributes.find(attribute);
    if (found == attributes.end() || found->second.size() != 8) return std::nullopt;
    const byte_view value = found->second;
    return udp::endpoint(asio::ip::address_v4(server::number(value.last(4))),
                         static_cast<std::uint16_t>(server::number(value.subspan(2, 2))));
}

void message::set_text(std::uint16_t attribute, std::string value) {
    value.resize((value.size() + 3) / 4 * 4);
    attributes[attribute].assign(value.begin(), value.end());
}

void message::set_address(std::uint16_t attribute, const udp::endpoint& value) {
    constexpr int ipv4_family = 1;
    bytes encoded;
    append_number(encoded, ipv4_family, 2);
    append_number(encoded, value.port(), 2);
    append_number(encoded, value.address().to_v4().to_uint(), 4);
    attributes[attribute] = std::move(encoded);
}

void io_thread::start() {
    thread_ = std::thread([this] { context.run(); });
}

void io_thread::stop() {
    context.stop();
    thread_.join();
}

datagram_port::datagram_port(asio::io_context& context, const udp::endpoint& local) : socket_(context, local) {}

void datagram_port::serve(handler on_datagram) {
    on_datagram_ = std::move(on_datagram);
    receive();
}

void datagram_port::send(byte_view data, const udp::endpoint& destination) {
    error_code ignored;
    socket_.send_to(asio::buffer(data.data(), data.size()), destination, 0, ignored);
}

void datagram_port::receive() {
    socket_.async_receive_from(asio::buffer(buffer_), sender_, [this](error_code error, std::size_t size) {
        if (error == asio::error::operation_aborted) return;
        if (!error) on_datagram_(byte_view(buffer_).first(size), sender_);
        receive();
    });
}

stream::stream(tcp::socket socket, handler on_input)
    : socket_(std::move(socket)), pace_(socket_.get_executor()), on_input_(std::move(on_input)) {
    error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    const auto remote = socket_.remote_endpoint(ignored);
    peer_ = {remote.address(), remote.port()};
}

void stream::receive() {
    socket_.async_read_some(asio::buffer(buffer_), [this, self = shared_from_this()](error_code error, auto size) {
        if (error) return close();
        input_.insert(input_.end(), buffer_.data(), buffer_.data() + size);
        on_input_(*this, input_);
        receive();
    });
}

void stream::send(byte_view data, std::size_t segment_size, std::chrono::microseconds interval) {
    const bool idle = output_.empty();
    while (!data.empty()) {
        const auto piece = data.first(std::min(segment_size, data.size()));
        output_.push_back({{piece.begin(), piece.end()}, interval});
        data = data.subspan(piece.size());
    }
    if (!idle) return;
    pace_.expires_at(asio::steady_timer::clock_type::now());
    send_next();
}

void stream::send_next() {
    if (output_.empty()) return;
    const auto on_sent = [this, self = shared_from_this()](error_code error, std::size_t) {
        if (error) return close();
        // Counted from the previous deadline, so that a late wake-up does not lower the rate.
        pace_.expires_at(pace_.expiry() + output_.front().interval);
        pace_.async_wait([this, self](error_code) {
            output_.pop_front();
            send_next();
        });
    };
    asio::async_write(socket_, asio::buffer(output_.front().data), on_sent);
}

void stream::close() {
    error_code ignored;
    socket_.close(ignored);
}

listener::listener(asio::io_context& context, const std::string& address, std::uint16_t port,
                   std::function<stream::handler()> make_handler)
    : acceptor_(context, {asio::ip::make_address_v4(address), port}),
      port_(acceptor_.local_endpoint().port()),
      make_handler_(std::move(make_handler)) {
    accept();
}

void listener::accept() {
    acceptor_.async_accept([this](error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) return;
        if (!error) {
            const auto accepted = std::make_shared<stream>(std::move(socket), make_handler_());
            std::erase_if(streams_, [](const auto& weak) { return weak.expired(); });
            streams_.push_back(accepted);
            accepted->receive();
        }
        accept();
    });
}

void listener::drop_connections() {
    for (const auto& weak : streams_) {
        if (const auto open = weak.lock()) open->close();
    }
}

}  // namespace fake::server
