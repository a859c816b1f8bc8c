// Connections without a socket, for peers that no real one plays reliably and for the fuzzers.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "jxf/Network/JXFTCPConnection.h"

namespace jxf_fixture {

/// Connects to anything, takes every write, and reads what it was fed. Create it with `jxfMake`.
class ScriptedConnection : public JXFNetworkConnection {
public:
    void feed(std::string_view bytes) {
        incoming_ += bytes;
        announce(ReadEvent);
    }
    /// The stream ends behind what was fed.
    void hangUp() {
        hungUp_ = true;
        announce(ReadEvent);
    }

    using JXFNetworkConnection::connect;
    void connect(const JXFConstStringPtr&, bool, unsigned, JXFError&) override {
        connected_ = true;
        announce(ConnectEvent);
    }
    void shutdown() override {
        connected_ = hungUp_ = false;
        incoming_.clear();
    }
    bool isAsynchronous() const override { return true; }
    bool isConnected() const override { return connected_; }
    JXFStringPtr localConnectionString() const override { return JXFString::make(""); }
    JXFStringPtr remoteConnectionString() const override { return JXFString::make(""); }

    int read(char* buffer, int length) override {
        if (!connected_) return -1;
        if (incoming_.empty() && onDrained) onDrained();
        if (incoming_.empty() && hungUp_) {
            shutdown();
            postMessage(DisconnectEvent);
            return -1;
        }
        const std::size_t count = incoming_.copy(buffer, static_cast<std::size_t>(std::min(length, largestRead)));
        incoming_.erase(0, count);
        if (!incoming_.empty() || hungUp_) announce(ReadEvent);
        return static_cast<int>(count);
    }
    int write(const char*, int length) override {
        if (!connected_) return -1;
        if (!takes) {
            announce(WriteEvent);
            return length;
        }
        const int taken = takes(length);
        if (taken > 0) announce(WriteEvent);
        return taken;
    }
    int read(char* buffer, int length, unsigned) override { return read(buffer, length); }
    int write(const char* buffer, int length, unsigned) override { return write(buffer, length); }

    void processEvent(JXFSharedPtr<JXFEvent> event) override {
        if (connected_) postMessage(event->eventCode());
    }

    int largestRead = 1 << 20;
    /// Runs when a read finds nothing, which gets what this feeds.
    std::function<void()> onDrained;
    /// How much of each write the socket takes, or -1 once it is broken; all of it when unset. Room for more is
    /// announced only after a write that took something.
    std::function<int(int length)> takes;

private:
    void announce(const char* code) { postEvent(this, code); }

    std::string incoming_;
    bool connected_ = false;
    bool hungUp_ = false;
};

/// For a scope, the factory makes scripted connections in place of TCP ones.
class ScriptedNetwork : IJXFNetworkConnectionCreator {
public:
    ScriptedNetwork() : real_(replaceTcpCreator(this)) {}
    ~ScriptedNetwork() override { replaceTcpCreator(real_); }
    ScriptedNetwork(const ScriptedNetwork&) = delete;
    ScriptedNetwork& operator=(const ScriptedNetwork&) = delete;

    /// Those that are connected now, oldest first.
    std::vector<JXFSharedPtr<ScriptedConnection>> connected() const {
        auto open = made_;
        std::erase_if(open, [](const auto& connection) { return !connection->isConnected(); });
        return open;
    }

private:
    static IJXFNetworkConnectionCreator* replaceTcpCreator(IJXFNetworkConnectionCreator* creator) {
        const char* const name = typeid(JXFTCPConnection).name();
        auto* const previous = JXFNetworkConnectionFactory::unregisterNetworkConnectionType(name);
        JXFNetworkConnectionFactory::registerNetworkConnectionType(name, creator);
        return previous;
    }

    JXFSharedPtr<JXFNetworkConnection> create() override { return made_.emplace_back(jxfMake<ScriptedConnection>()); }

    IJXFNetworkConnectionCreator* real_;
    std::vector<JXFSharedPtr<ScriptedConnection>> made_;
};

}  // namespace jxf_fixture
