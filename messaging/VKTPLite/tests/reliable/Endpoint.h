// One user's engine with stand-ins for its service and its connections.
#pragma once

#include "fixture/Messaging.h"
#include "reliable/VKTPReliableMessagingEngine.h"

// Runs one engine between two scripted sides: connections that record what it writes and feed
// packets into it, and a host and observer that answer its questions and collect its reports. A
// line given to send() passes through a Connection into the engine and comes back through
// transmit() into that connection's written list. A packet given to receive() shows up in
// delivered if the engine hands it on. The constructor logs on, so an Endpoint starts out online.
// The take functions empty what they return, so a test can check one step at a time.
class Endpoint {
public:
    /// Like the real one without its rate limiter: a resend goes straight back to the engine.
    struct Connection : INetworkControllerNotifier {
        Connection(Endpoint& endpoint, unsigned notifierID) : owner(endpoint), id(notifierID) {}

        bool send(const VKTPMessagePtr& message) override {
            owner.engine->send(id, message);
            return true;
        }
        Transmission transmit(const VKTPMessagePtr& message) override {
            // A refused message leaves no trace in written and does not use up onNextWrite.
            if (refuses && refuses(*message)) return Transmission::refused;
            // Going through the text takes a snapshot, so a later change to the message, such as a
            // new RESEND_COUNT, does not alter the record.
            written.push_back(fake::parsePacket(show(message)));
            // The hook is cleared before it runs, so a write that it causes cannot run it again.
            // It runs after push_back, so it finds the current packet in written.back().
            if (const auto action = std::exchange(onNextWrite, nullptr)) action();
            return Transmission::written;
        }
        void resend(const VKTPMessagePtr& message, const VKTPIdentityPtr&, const VKTPIdentityPtr& recipient) override {
            // A held resend waits until a test passes it to send(). Otherwise it goes through the
            // direct connection if a recipient is given and a peer exists, even when the engine
            // asked the server's connection.
            if (holdsResends) return held.push_back(message);
            (recipient && owner.peer ? *owner.peer : *this).send(message);
        }
        void packetReceived(const VKTPMessagePtr& message) override { owner.delivered.push_back(message); }
        // Zeroing the count as it is handed over keeps the same errors from being added twice.
        void getStats(VKTPReceiveStats& totals) override { totals[0] += std::exchange(receiveErrors, 0); }
        void abandon() override { abandoned = true; }

        /// Both give what has been written since the last call.
        std::vector<fake::Packet> takeWritten() { return std::exchange(written, {}); }
        Texts takeValues(unsigned field) {
            Texts values;
            for (const fake::Packet& packet : takeWritten()) values.push_back(packet.value(field));
            return values;
        }
        void receive(const fake::Packet& packet) { owner.engine->receiveMessage(id, messageOf(packet)); }
        void receive(const std::string& packet) { receive(fake::parsePacket(packet)); }

        Endpoint& owner;
        const unsigned id;
        std::vector<fake::Packet> written;
        std::function<void()> onNextWrite;
        /// Stands for an encoder that cannot write the message.
        std::function<bool(const VKTPMessage&)> refuses;
        bool holdsResends = false;
        std::vector<VKTPMessagePtr> held;
        unsigned receiveErrors = 0;
        bool abandoned = false;
    };

    explicit Endpoint(std::string userName) : name(std::move(userName)) {
        engine->setObserver(observer_);
        logOn();
    }

    // Makes a fresh connection with the next ID, so after a reconnect server->written starts
    // empty.
    void logOn() {
        engine->logon(text(name));
        server = connect();
        engine->connectionStateChanged(VKS_LoggingIn);
        engine->connectionStateChanged(VKS_Online);
    }

    /// In the order of the real thing: the connection goes first, then the service notices.
    void loseServer() {
        // The server pointer keeps the removed connection, so a test can still use its ID while
        // offline.
        engine->removeNotifier(server, server->id);
        engine->connectionStateChanged(VKS_Offline);
        peer.reset();
    }

    JXFSharedPtr<Connection> connect() {
        auto connection = jxfMake<Connection>(*this, nextNotifierID_++);
        engine->addNotifier(connection, connection->id);
        return connection;
    }

    void applySettings() { engine->setReliableMessagingSettings(settings); }

    /// Through the direct connection, if there is one.
    VKTPMessagePtr send(const std::string& line, const std::string& to = "bob") {
        // The engine puts its numbers into this same object, so callers can read MSG_SEQ from the
        // returned message.
        auto message = messageOf("6/0 CURRENT_ID=" + name + " TARGET_USER=" + to + " MSG=" + line);
        if (peer) message->appendField(VKTP_FLD_SESSION_ID, "77");
        (peer ? peer : server)->send(message);
        return message;
    }

    /// The texts delivered since the last call, each followed by "!" and its receive code unless that is 0.
    Texts takeLines() {
        Texts lines;
        for (const VKTPMessagePtr& message : std::exchange(delivered, {})) {
            // Other commands that the engine passes on are dropped here, not kept for the next
            // call.
            if (message->getCommand() != OES_USER_HAS_MSG) continue;
            lines.emplace_back(message->getFieldBytes(VKTP_FLD_MSG));
            if (message->getRecvCode() != VKTP_RECV_OK) lines.back() += "!" + std::to_string(message->getRecvCode());
        }
        return lines;
    }

    std::string name;
    /// Another name of the user's own.
    std::string profile = "alice-at-work";
    std::string loggerName;
    JXFSharedPtr<VKTPReliableMessagingSettings> settings = jxfMake<VKTPReliableMessagingSettings>();
    // Declared after the name, logger name and settings, because the host reads them through its
    // reference to the endpoint and they have to exist before the engine can ask.
    JXFSharedPtr<VKTPReliableMessagingEngine> engine =
        jxfMake<VKTPReliableMessagingEngine>(std::make_unique<Host>(*this));
    JXFSharedPtr<Connection> server;
    JXFSharedPtr<Connection> peer;

    std::vector<VKTPMessagePtr> delivered;
    /// The texts of the messages reported as unacknowledged.
    Texts reported;
    std::function<void()> onReport;

private:
    // Reads the endpoint's fields anew at each call, so a test changes the answers by assigning to
    // them.
    struct Host : VKTPReliableMessagingHost {
        explicit Host(Endpoint& endpoint) : owner(endpoint) {}
        JXFStringPtr userName() const override { return text(owner.name); }
        bool isBuddy(const VKTPIdentityPtr& user) const override { return show(user) != "stranger"; }
        bool isMyProfile(const VKTPIdentityPtr& user) const override { return show(user) == owner.profile; }
        JXFStringPtr configuredLoggerName() const override { return text(owner.loggerName); }
        JXFSharedPtr<VKTPReliableMessagingSettings> configuredSettings() const override { return owner.settings; }
        Endpoint& owner;
    };

    struct Observer : VKTPReliableMessagingObserver {
        explicit Observer(Endpoint& endpoint) : owner(endpoint) {}
        void onRMNotification(VKTP_RMNotificationType, VKTPMessagePtr message, unsigned) override {
            // Recorded before the hook runs, since onReport may log off or even destroy the
            // engine.
            owner.reported.emplace_back(message->getFieldBytes(VKTP_FLD_MSG));
            if (owner.onReport) owner.onReport();
        }
        Endpoint& owner;
    };

    JXFSharedPtr<Observer> observer_ = jxfMake<Observer>(*this);
    unsigned nextNotifierID_ = 1;
};
