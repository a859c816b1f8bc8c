#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "fake_messaging/Packet.h"

namespace fake {

/// One client's connection, whatever carries it. A front implements the two operations; they must not block.
class Link : public std::enable_shared_from_this<Link> {
public:
    virtual ~Link() = default;

    virtual void write(const Packet& packet) = 0;
    /// Closes the connection once what was written has gone out.
    virtual void close() = 0;

    /// Writes the packet under this client's session id.
    void send(Packet packet);

    // Kept by the switchboard, under its lock.
    std::uint32_t sessionId = 0;
    std::string user;
    std::string challenge;
    std::string capabilities;
    bool online = false;
    /// The client has used the session id that the server gave it.
    bool knowsSessionId = false;
};

/// Hears of every deviation from the wire format in what a client sends to any fake server. Until a test sets one,
/// standard error does. Any thread.
using ViolationHandler = std::function<void(const std::string&)>;
/// Gives the handler that it replaces.
ViolationHandler setViolationHandler(ViolationHandler handler);

/// What the server knows of a user. Names without an account may log on too, and get this default.
struct Account {
    std::string crumb = "crumb";
    std::vector<std::string> buddies;
    std::vector<std::string> ignored;
    /// Further names under which the user can be reached.
    std::vector<std::string> profiles;
};

/// The messaging server without its sockets: logon, presence and relaying, with a script for faults and a record of
/// what clients sent. Every operation may be called from any thread, also from inside an action.
class Switchboard {
public:
    /// Runs in place of the server's own handling, which it can still ask for with `serve`.
    using Action = std::function<void(Link&, const Packet&)>;

    // Secrets that the server hands out with the prelogin data; tests look for them in logs.
    static constexpr const char* issuedCookie = "issued-cookie-secret";
    static constexpr const char* cacheKey = "cache-key-secret";

    /// What every packet's header must carry.
    struct Expectations {
        std::uint16_t version = 16;
        std::uint16_t vendorId = 0;
    };

    /// Ways of speaking that are valid but that clients seldom hear. The defaults are the usual ones.
    struct Dialect {
        /// Tell those who watch a user of the logon with command 1 instead of command 240.
        bool logonNoticeAsCommand1 = false;
        /// List the buddies (319) also inside the 240 that completes a logon.
        bool buddiesInBuddyInfo = false;
        /// Complete the logon (240) before the buddy list (241) goes out.
        bool buddyInfoBeforeBuddyList = false;
    };

    void expect(Expectations expectations);
    void speak(Dialect dialect);

    void addAccount(const std::string& user, Account account);
    /// Makes each user the other's buddy.
    void befriend(const std::string& first, const std::string& second);

    /// @name For fronts
    /// @{
    /// Gives the link its session id.
    void open(const std::shared_ptr<Link>& link);
    /// Checks the packet's header against the expectations; what the TCP front reads has one.
    void checkHeader(Link& link, const Packet& packet);
    /// Checks and records the packet, and runs the first action scripted for its command, or else serves it.
    void receive(Link& link, const Packet& packet);
    /// Reports a deviation from the wire format to the violation handler, and keeps it.
    void violation(const Link& link, const std::string& what);
    void closed(Link& link);
    /// @}

    /// @name Script
    /// @{
    void onNext(std::uint16_t command, Action action);
    void onEvery(std::uint16_t command, Action action);
    void dropNext(std::uint16_t command);
    void dropAll(std::uint16_t command);
    /// Keeps the packet back until `releaseHeld`, so that later ones overtake it.
    void holdNext(std::uint16_t command);
    void answerNext(std::uint16_t command, Packet answer);

    /// The server's own handling of a packet.
    void serve(Link& link, const Packet& packet);
    void hold(Link& link, const Packet& packet);
    /// Serves the held packets, oldest first.
    void releaseHeld();
    /// @}

    /// @name Acting on the newest connection that has named `user`; nothing happens when there is none
    /// @{
    void send(const std::string& user, const Packet& packet);
    void kick(const std::string& user, int code, const std::string& text);
    void disconnect(const std::string& user);
    /// @}

    /// @name Record
    /// @{
    std::vector<Packet> received() const;
    std::vector<Packet> received(std::uint16_t command) const;
    /// Long runs switch the record off, so that it does not grow.
    void setRecording(bool recording);
    bool isOnline(const std::string& user) const;
    /// 0 when the user has no connection.
    std::uint32_t sessionIdOf(const std::string& user) const;
    std::size_t openLinks() const;
    /// The deviations from the wire format that clients have sent, each with the packet's text.
    std::vector<std::string> violations() const;
    /// @}

private:
    struct Rule {
        std::uint16_t command;
        bool once;
        Action action;
    };

    // SwitchboardChecks.cpp
    void check(Link& link, const Packet& packet);
    void checkSessionId(Link& link, const Packet& packet);
    bool isNameOf(const Link& link, const std::string& name) const;

    void greet(Link& link, const Packet& helo);
    void logIn(Link& link, const Packet& login);
    void sendAccountData(Link& link);
    void logOff(Link& link);
    void relay(Link& from, Packet packet);
    void tellWatchers(const Link& about, const Packet& news);
    Link* find(const std::string& user) const;
    Link* findOnline(const std::string& name) const;

    mutable std::recursive_mutex mutex_;
    std::map<std::string, Account> accounts_;
    std::vector<std::shared_ptr<Link>> links_;
    std::vector<Rule> script_;
    std::vector<std::pair<std::shared_ptr<Link>, Packet>> held_;
    std::vector<Packet> received_;
    bool recording_ = true;
    Expectations expected_;
    Dialect dialect_;
    std::vector<std::string> violations_;
    // Beyond the signed range, where a careless conversion in a client shows.
    std::uint32_t nextSessionId_ = 0xC0DE0001;
};

/// The answer that the server expects to its challenge.
std::string crumbHash(const std::string& crumb, const std::string& challenge);

}  // namespace fake
