#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "jxf/Network/JXFTCPConnection.h"
#include "jxf_fixture/Foundation.h"
#include "test_support/sockets.h"

using jxf_fixture::pumpUntil;

inline JXFStringPtr addressOf(const test_support::endpoint& where) { return JXFString::make(where.text()); }

/// The owner of one connection. It notes each event by its short name, such as "Connect", and reads what arrives.
struct Owner : JXFEventListener {
    explicit Owner(JXFSharedPtr<JXFNetworkConnection> owned) : connection(std::move(owned)) {
        connection->setListener(this);
    }

    void processEvent(JXFSharedPtr<JXFEvent> event) override {
        const std::string code = event->eventCode();
        const std::size_t start = code.rfind(':') + 1;
        events.push_back(code.substr(start, code.size() - start - std::string_view("Event").size()));
        last = event;
        if (event->eventCode() == JXFNetworkConnection::ReadEvent && reading) readAll();
        if (onEvent) onEvent(*event);
    }

    void readAll() {
        std::array<char, 65536> block;
        for (int count; (count = connection->read(block.data(), block.size())) > 0;)
            received.append(block.data(), static_cast<std::size_t>(count));
    }

    long count(const std::string& name) const { return std::count(events.begin(), events.end(), name); }
    [[nodiscard]] bool await(const std::string& name) const {
        return pumpUntil([&] { return count(name) > 0; });
    }

    JXFSharedPtr<JXFNetworkConnection> connection;
    std::vector<std::string> events;
    JXFSharedPtr<JXFEvent> last;
    bool reading = true;
    std::string received;
    std::function<void(const JXFEvent&)> onEvent;
};

struct Network : testing::Test {
    /// Starts an asynchronous connect.
    JXFSharedPtr<Owner> connectTo(const std::string& address, JXFSharedPtr<JXFNetworkConnection> connection =
                                                                  JXFTCPConnection::createNetworkConnection()) {
        auto owner = jxfMake<Owner>(connection);
        connection->connect(JXFString::make(address), true, error);
        return owner;
    }

    /// Returns once every socket has been looked at again and its reports have been handled.
    void settle() {
        const test_support::tcp_listener other;
        for (int round = 0; round < 2; ++round) ASSERT_TRUE(connectTo(other.local().text())->await("Connect"));
    }

    const jxf_fixture::Foundation foundation;
    test_support::tcp_listener server;
    JXFError error;
};
