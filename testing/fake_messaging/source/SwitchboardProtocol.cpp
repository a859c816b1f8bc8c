// What the server does when no script interferes.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

#include "Numbers.h"
#include "fake_messaging/Switchboard.h"

namespace fake {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int wrongCredentials = 13;
constexpr int loggedInElsewhere = 42;

Packet dismissal(int code, const std::string& text) {
    return {command::logoff, status::error, {{field::errorCode, std::to_string(code)}, {field::errorText, text}}};
}

Fields presenceOf(const Link& link) {
    return {{field::buddy, link.user}, {field::awayStatus, "0"}, {field::sessionId, std::to_string(link.sessionId)},
            {field::flag, "1"},        {field::cloud, "0"},      {field::capabilities, link.capabilities}};
}

Fields nameList(unsigned type, const std::vector<std::string>& names) {
    std::vector<Fields> records;
    records.reserve(names.size());
    for (const std::string& name : names) records.push_back({{field::buddy, name}});
    return list(type, records);
}

Packet buddyListOf(const Account& account) {
    Packet group(0, 0, {{field::groupName, "Friends"}});
    group.add(nameList(field::buddyList, account.buddies));
    Packet packet(command::buddyList, status::ok, list(field::groupList, {group.fields}));
    return packet.add(nameList(field::ignoreList, account.ignored));
}

Packet preloginDataOf(const std::string& user, const Account& account) {
    std::string names = user;
    for (const std::string& profile : account.profiles) names.append(",").append(profile);
    return {command::preloginData,
            status::ok,
            {{field::userId, user},
             {field::profiles, names},
             {field::cookie, std::string("B\t") + Switchboard::issuedCookie},
             {field::cacheKey, Switchboard::cacheKey}}};
}

}  // namespace

std::string crumbHash(const std::string& crumb, const std::string& challenge) {
    const std::string input = crumb + challenge;
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    std::array<unsigned char, 2 * SHA256_DIGEST_LENGTH> encoded{};
    const int length = EVP_EncodeBlock(encoded.data(), digest.data(), SHA256_DIGEST_LENGTH);
    std::string text(encoded.begin(), encoded.begin() + length);
    std::ranges::replace(text, '+', '.');
    std::ranges::replace(text, '/', '_');
    std::ranges::replace(text, '=', '-');
    return text;
}

void Switchboard::serve(Link& link, const Packet& packet) {
    const Lock lock(mutex_);
    switch (packet.command) {
        case command::portCheck: return link.send({command::portCheck, status::notify});
        case command::helo: return greet(link, packet);
        case command::login: return logIn(link, packet);
        case command::logoff: logOff(link); return link.send({command::logoff, status::ok});
        case command::ping: return link.send({command::ping, status::notify});
        case command::awayStatus:
            return tellWatchers(link,
                                Packet(packet.command, status::notify, {{field::buddy, link.user}}).add(packet.fields));
        case command::capability:
            link.capabilities = packet.value(field::capabilities);
            return tellWatchers(link, {packet.command, status::notify, presenceOf(link)});
        default: return relay(link, packet);
    }
}

void Switchboard::kick(const std::string& user, int code, const std::string& text) {
    const Lock lock(mutex_);
    send(user, dismissal(code, text));
    disconnect(user);
}

void Switchboard::greet(Link& link, const Packet& helo) {
    link.user = helo.value(field::currentId);
    // Different for each connection, but without the session id, which tests look for in logs.
    link.challenge = "challenge-" + std::to_string(link.sessionId & 0xFFFF);
    link.send({command::helo,
               status::notify,
               {{field::currentId, link.user}, {field::flag, "2"}, {field::challenge, link.challenge}}});
}

void Switchboard::logIn(Link& link, const Packet& login) {
    const bool greeted = !link.challenge.empty() && login.value(field::currentId) == link.user;
    if (!greeted || login.value(field::crumbHash) != crumbHash(accounts_[link.user].crumb, link.challenge))
        return link.send({command::login, status::error, {{field::errorCode, std::to_string(wrongCredentials)}}});

    if (Link* earlier = findOnline(link.user); earlier && earlier != &link) {
        earlier->send(dismissal(loggedInElsewhere, "logged in elsewhere"));
        earlier->close();
        logOff(*earlier);
    }
    link.online = true;
    link.capabilities = login.value(field::capabilities);
    sendAccountData(link);
    if (dialect_.logonNoticeAsCommand1)
        tellWatchers(link, {command::logonNotice, status::notify, presenceOf(link)});
    else
        tellWatchers(link, {command::buddyInfo, status::notify, list(field::presenceList, {presenceOf(link)})});
}

void Switchboard::sendAccountData(Link& link) {
    const Account& account = accounts_[link.user];
    link.send(preloginDataOf(link.user, account));
    if (!dialect_.buddyInfoBeforeBuddyList) link.send(buddyListOf(account));

    std::vector<Fields> present;
    for (const std::string& buddy : account.buddies) {
        if (const Link* other = findOnline(buddy)) present.push_back(presenceOf(*other));
    }
    Packet completion(command::buddyInfo, status::ok, {{field::userName, link.user}, {field::currentId, link.user}});
    completion.add(list(field::presenceList, present));
    if (dialect_.buddiesInBuddyInfo) completion.add(nameList(field::buddyList, account.buddies));
    link.send(completion);
    if (dialect_.buddyInfoBeforeBuddyList) link.send(buddyListOf(account));
}

void Switchboard::logOff(Link& link) {
    if (!link.online) return;
    tellWatchers(link, {command::logoff, status::notify, {{field::buddy, link.user}, {field::cloud, "0"}}});
    link.online = false;
}

void Switchboard::relay(Link& from, Packet packet) {
    Link* to = findOnline(packet.value(field::target));
    if (!from.online || !to) return;
    if (packet.command == command::acknowledgement) return to->send(packet);

    if (packet.status == status::ok) packet.status = status::notify;
    const auto currentId = std::ranges::find(packet.fields, field::currentId, &Field::code);
    if (currentId != packet.fields.end() && !packet.has(field::sender)) currentId->code = field::sender;

    // A direct connection rests on each side learning the other's session id from the server.
    if (packet.command == command::offer) {
        packet.add(field::sessionId, std::to_string(from.sessionId));
        from.send({command::offer,
                   status::invited,
                   {{field::sender, packet.value(field::target)},
                    {field::target, packet.value(field::sender)},
                    {field::sessionId, std::to_string(to->sessionId)}}});
    }
    to->send(packet);
}

void Switchboard::tellWatchers(const Link& about, const Packet& news) {
    if (!about.online) return;
    for (const auto& link : links_) {
        if (link->online && std::ranges::count(accounts_[link->user].buddies, about.user) > 0) link->send(news);
    }
}

}  // namespace fake
