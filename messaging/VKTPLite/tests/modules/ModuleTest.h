// Modules are tested by tables: a call and the request that it makes, or a packet and the observer calls that it
// causes.
#pragma once

#include "fixture/Messaging.h"

inline std::string show(const std::string& shown) { return shown; }
inline std::string show(std::int64_t number) { return std::to_string(number); }

/// The base of an observer that writes down each call as its name and arguments.
class CallLog {
public:
    Texts calls;

protected:
    void record(std::string call, const auto&... arguments) {
        ((call += ' ' + show(arguments)), ...);
        calls.push_back(call);
    }
};

/// "[first second]", with each item as `describe` has it.
std::string showAll(const auto& items, auto describe) {
    std::string shown;
    for (const auto& item : items) shown += (shown.empty() ? "" : " ") + describe(item);
    return '[' + shown + ']';
}

inline std::string showUsers(const auto& users) {
    return showAll(users, [](const VKTPIdentityPtr& identity) { return show(identity); });
}

/// Alice is online with the module, which the observer watches.
template <class Module, class Observer>
class ModuleTest : public MessagingTest {
protected:
    struct Request {
        std::function<void()> call;
        /// Empty when nothing is to be sent.
        std::string packet;
    };

    struct Notice {
        std::string packet;
        Texts calls;
    };

    void SetUp() override {
        module->addObserver(observer);
        alice.logOn();
        observer->calls.clear();
    }

    void expectRequests(const std::vector<Request>& requests) {
        for (const Request& request : requests)
            EXPECT_EQ(requestsOf(alice, request.call), request.packet.empty() ? Texts{} : Texts{request.packet});
    }

    void expectNotices(const std::vector<Notice>& notices) {
        for (const Notice& notice : notices) {
            observer->calls.clear();
            alice.receive(notice.packet);
            EXPECT_EQ(observer->calls, notice.calls) << notice.packet;
        }
    }

    /// From now on, new messages are of that protocol version.
    void speakVersion(std::uint16_t version) {
        VKTPMessage::initialize(0, version);
        server.expect({.version = version});
    }

    JXFSharedPtr<Module> module = alice.add<Module>();
    JXFSharedPtr<Observer> observer = jxfMake<Observer>();
    const VKTPIdentityPtr me = user("alice");
};
