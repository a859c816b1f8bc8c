/*
 * Keeps the fake server's state and decides what happens to a packet that arrives. receive checks
 * it, records it, and then either runs the first scripted rule for its command or serves it.
 * Holding, dropping and scripted answers are all rules of this kind. One recursive lock guards
 * accounts, links, script and record, and it stays held while an action runs, so that the action
 * can call back into the switchboard on the same thread.
 */
#include "fake_messaging/Switchboard.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace fake {

using Lock = std::lock_guard<std::recursive_mutex>;

void Link::send(Packet packet) {
    // The packet is a copy, so the caller's keeps its own session id and can be sent on several
    // links.
    packet.sessionId = sessionId;
    write(packet);
}

void Switchboard::addAccount(const std::string& user, Account account) {
    const Lock lock(mutex_);
    accounts_[user] = std::move(account);
}

void Switchboard::befriend(const std::string& first, const std::string& second) {
    const Lock lock(mutex_);
    // Creates accounts that do not exist yet. Befriending the same two again lists them twice.
    accounts_[first].buddies.push_back(second);
    accounts_[second].buddies.push_back(first);
}

void Switchboard::open(const std::shared_ptr<Link>& link) {
    const Lock lock(mutex_);
    // The id is set before the link joins links_, so a link found there has one.
    link->sessionId = nextSessionId_++;
    links_.push_back(link);
}

void Switchboard::receive(Link& link, const Packet& packet) {
    const Lock lock(mutex_);
    // Comes before the handling, so a login is compared with the user that the link had before
    // this packet.
    check(link, packet);
    if (recording_) {
        received_.push_back(packet);
        received_.back().link = link.sessionId;
    }
    // The oldest rule for the command wins. After dropAll(6), a later onNext(6) is not reached,
    // since the earlier rule stays in the script.
    const auto rule = std::ranges::find(script_, packet.command, &Rule::command);
    if (rule == script_.end()) return serve(link, packet);
    // A copy, since the action may change the script.
    const Action action = rule->action;
    // Removed before it runs, so that a packet of the same command received from inside the action
    // meets the next rule.
    if (rule->once) script_.erase(rule);
    action(link, packet);
}

void Switchboard::closed(Link& link) {
    const Lock lock(mutex_);
    // The link is logged off while the switchboard still lists it, and then leaves the list.
    logOff(link);
    std::erase_if(links_, [&](const auto& known) { return known.get() == &link; });
}

void Switchboard::onNext(std::uint16_t command, Action action) {
    const Lock lock(mutex_);
    script_.push_back({command, true, std::move(action)});
}

void Switchboard::onEvery(std::uint16_t command, Action action) {
    const Lock lock(mutex_);
    script_.push_back({command, false, std::move(action)});
}

void Switchboard::dropNext(std::uint16_t command) {
    onNext(command, [](Link&, const Packet&) {});
}

void Switchboard::dropAll(std::uint16_t command) {
    onEvery(command, [](Link&, const Packet&) {});
}

void Switchboard::holdNext(std::uint16_t command) {
    onNext(command, [this](Link& link, const Packet& packet) { hold(link, packet); });
}

void Switchboard::answerNext(std::uint16_t command, Packet answer) {
    onNext(command, [answer = std::move(answer)](Link& link, const Packet&) { link.send(answer); });
}

void Switchboard::hold(Link& link, const Packet& packet) {
    const Lock lock(mutex_);
    // Shares ownership, so the link outlives its connection while a packet of it is held. This
    // requires that a shared_ptr owns the link.
    held_.emplace_back(link.shared_from_this(), packet);
}

void Switchboard::releaseHeld() {
    const Lock lock(mutex_);
    // The list is emptied first, so a packet held during this loop waits for the next release.
    // Serving directly passes by the checks, the record and the script, which these packets have
    // already been through.
    for (const auto& [link, packet] : std::exchange(held_, {})) serve(*link, packet);
}

void Switchboard::send(const std::string& user, const Packet& packet) {
    const Lock lock(mutex_);
    if (Link* link = find(user)) link->send(packet);
}

void Switchboard::disconnect(const std::string& user) {
    const Lock lock(mutex_);
    if (Link* link = find(user)) {
        // The link remains in links_ after this, until `closed` is called for it.
        logOff(*link);
        link->close();
    }
}

std::vector<Packet> Switchboard::received() const {
    const Lock lock(mutex_);
    return received_;
}

std::vector<Packet> Switchboard::received(std::uint16_t command) const {
    const Lock lock(mutex_);
    std::vector<Packet> packets;
    std::ranges::copy_if(received_, std::back_inserter(packets), [&](const auto& p) { return p.command == command; });
    return packets;
}

void Switchboard::setRecording(bool recording) {
    const Lock lock(mutex_);
    recording_ = recording;
}

bool Switchboard::isOnline(const std::string& user) const {
    const Lock lock(mutex_);
    return findOnline(user) != nullptr;
}

std::uint32_t Switchboard::sessionIdOf(const std::string& user) const {
    const Lock lock(mutex_);
    const Link* link = find(user);
    return link ? link->sessionId : 0;
}

std::size_t Switchboard::openLinks() const {
    const Lock lock(mutex_);
    return links_.size();
}

Link* Switchboard::find(const std::string& user) const {
    // Links are appended as they open, so searching from the back finds the newest.
    const auto newest = std::find_if(links_.rbegin(), links_.rend(), [&](const auto& l) { return l->user == user; });
    return newest == links_.rend() ? nullptr : newest->get();
}

Link* Switchboard::findOnline(const std::string& name) const {
    for (const auto& link : links_) {
        // `at` throws for a user without an entry, so a link that is online needs one in
        // accounts_.
        if (link->online && (link->user == name || std::ranges::count(accounts_.at(link->user).profiles, name) > 0))
            return link.get();
    }
    return nullptr;
}

}  // namespace fake
