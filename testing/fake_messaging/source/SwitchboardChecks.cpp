// What the server demands of every packet that a client sends: the header, the session id, and the layout of the
// requests whose layout the protocol fixes.

#include <algorithm>
#include <cctype>
#include <iostream>
#include <mutex>
#include <utility>

#include "Numbers.h"
#include "fake_messaging/Switchboard.h"

namespace fake {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The protocol's largest command number.
constexpr std::uint16_t largestCommand = 5000;
// The login's status: whether the user logs on visibly.
constexpr std::int32_t loginStatuses[] = {0x5A55AA55, 12};
// A sequence number and its session, each as eight hexadecimal digits.
constexpr std::size_t msgSeqLength = 16;

// Separate from the switchboard's lock, because all switchboards share the one handler.
std::mutex handlerMutex;

/// Made on first use, since tests set it while statics are initialised.
ViolationHandler& violationHandler() {
    static ViolationHandler handler = [](const std::string& what) { std::cerr << "fake server: " << what << '\n'; };
    return handler;
}

bool isDecimal(const std::string& text) {
    // all_of is true for an empty text, so that case has to be excluded.
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts digits of either case: "00000001c0de0001" passes, and the same text one digit shorter
// does not.
bool isMsgSeq(const std::string& text) {
    return text.size() == msgSeqLength && std::ranges::all_of(text, [](char c) { return std::isxdigit(c) != 0; });
}

/// Walks a packet's fields in order; each step names what it wants, and the first unmet wish is the fault.
class Layout {
public:
    // Keeps a reference to the fields and hands out pointers into them, so the packet has to
    // outlive both.
    explicit Layout(const Packet& packet) : fields_(packet.fields) {}

    /// The value of the next field, which must have this code.
    const std::string* take(unsigned code) {
        // Moves on only when the code matches, and otherwise ends the walk through fail.
        if (at_ < fields_.size() && fields_[at_].code == code) return &fields_[at_++].value;
        fail("field " + std::to_string(code) + " at position " + std::to_string(at_));
        return nullptr;
    }
    /// The value of the next field if it has this code.
    const std::string* maybe(unsigned code) {
        // Leaves the position alone when another field comes next, so the following step sees that
        // field.
        return at_ < fields_.size() && fields_[at_].code == code ? &fields_[at_++].value : nullptr;
    }
    void expect(unsigned code, const std::string& value) {
        // A null means that take has already noted the fault.
        if (const std::string* found = take(code); found && *found != value)
            fail("field " + std::to_string(code) + " = '" + value + "', not '" + *found + "'");
    }
    void expect(unsigned code, bool (*valid)(const std::string&), const char* what) {
        if (const std::string* found = take(code); found && !valid(*found))
            fail("field " + std::to_string(code) + " to be " + what + ", not '" + *found + "'");
    }
    void end() {
        // A field still left over is one that no step has asked for.
        if (at_ < fields_.size()) fail("no field " + std::to_string(fields_[at_].code) + " there");
    }
    /// The first unmet wish, as "expected ...".
    std::optional<std::string> fault() const { return fault_; }

private:
    void fail(const std::string& wish) {
        if (!fault_) fault_ = "expected " + wish;
        // Jumping to the end makes later calls of maybe return null, which also ends loops over
        // it, and gives end nothing to complain of. Later calls of take do fail, but the first
        // fault is kept. So a caller can go through all its steps without testing after each one.
        at_ = fields_.size();
    }

    const Fields& fields_;
    std::size_t at_ = 0;
    std::optional<std::string> fault_;
};

std::optional<std::string> loginFault(const Packet& login, const std::string& user) {
    if (std::ranges::find(loginStatuses, login.status) == std::end(loginStatuses))
        return "a login with status " + std::to_string(login.status);
    Layout layout(login);
    const std::string* name = layout.take(field::currentId);
    // An empty user means that the link has no name yet, and the comparison is skipped.
    if (name && !user.empty() && *name != user) return "a login as '" + *name + "' after a HELO as '" + user + "'";
    // If the name was missing, the fault is already noted and the empty string has no effect on
    // it.
    const std::string own = name ? *name : std::string();
    layout.expect(field::userName, own);
    // Each of the three may be absent, but those present have to come in this order. A 277 after a
    // 278 is left standing and fails at the capabilities below.
    for (const unsigned optional : {field::oCookie, field::tCookie, field::crumbHash}) layout.maybe(optional);
    layout.expect(field::capabilities, isDecimal, "decimal");
    // The active id comes twice: first the user's own name, then "1".
    layout.expect(field::activeId, own);
    layout.expect(field::activeId, "1");
    while (const std::string* cookie = layout.maybe(field::cookie)) {
        // The tab has to be there and may not come first: "B", tab, "v=1" passes, while "Bv=1" or
        // a leading tab does not. An empty value after the tab is accepted.
        if (cookie->find('\t') == 0 || cookie->find('\t') == std::string::npos)
            return "a cookie as name, tab and value, not '" + *cookie + "'";
    }
    // The cobrand code and the version are looked for only after a country code. Without it,
    // either of them is reported by end.
    if (layout.maybe(field::countryCode)) {
        layout.maybe(field::cobrandCode);
        layout.maybe(field::version);
    }
    layout.end();
    return layout.fault();
}

// Counts fields instead of walking them, so their order is free and further fields are allowed.
std::optional<std::string> instantMessageFault(const Packet& message) {
    for (const unsigned code : {field::currentId, field::target}) {
        const auto count = std::ranges::count(message.fields, code, &Field::code);
        if (count != 1 || message.value(code).empty())
            return "field " + std::to_string(code) + " once and not empty, not " + std::to_string(count) + " times";
    }
    // A sequence number is optional. When it is there, it has to be single and well formed.
    const auto sequenced = std::ranges::count(message.fields, field::msgSeq, &Field::code);
    if (sequenced > 1 || (sequenced == 1 && !isMsgSeq(message.value(field::msgSeq))))
        return "at most one field 429 of 16 hexadecimal digits";
    const auto resends = std::ranges::count(message.fields, field::resendCount, &Field::code);
    // There is at most one sequence number at this point, so the comparison refuses both a resend
    // count without one and a second resend count.
    if (resends > sequenced || (resends == 1 && !isDecimal(message.value(field::resendCount))))
        return "a decimal field 450 only with a field 429";
    return std::nullopt;
}

// The layout is strict: 1 and 5 with the two names, then 302=430, 430 with the sequence number,
// 303=430, and perhaps 450 at the end.
std::optional<std::string> acknowledgementFault(const Packet& acknowledgement) {
    Layout layout(acknowledgement);
    layout.take(field::currentId);
    if (const std::string* target = layout.take(field::target); target && target->empty())
        return "an acknowledgement to somebody";
    layout.expect(field::startOfList, std::to_string(field::msgAck));
    layout.expect(field::msgAck, isMsgSeq, "16 hexadecimal digits");
    layout.expect(field::endOfList, std::to_string(field::msgAck));
    if (const std::string* resends = layout.maybe(field::resendCount); resends && !isDecimal(*resends))
        return "a decimal field 450, not '" + *resends + "'";
    layout.end();
    return layout.fault();
}

}  // namespace

ViolationHandler setViolationHandler(ViolationHandler handler) {
    const std::lock_guard lock(handlerMutex);
    // Both the exchange and the first use of the default happen under the lock, so the caller gets
    // exactly the handler that was active until now.
    return std::exchange(violationHandler(), std::move(handler));
}

void Switchboard::expect(Expectations expectations) {
    const Lock lock(mutex_);
    expected_ = expectations;
}

void Switchboard::speak(Dialect dialect) {
    const Lock lock(mutex_);
    dialect_ = dialect;
}

// The tests are independent, so one packet can give up to three violations.
void Switchboard::checkHeader(Link& link, const Packet& packet) {
    const Lock lock(mutex_);
    if (packet.version != expected_.version)
        violation(link, "version " + std::to_string(packet.version) + " in " + packet.text());
    if (packet.vendorId != expected_.vendorId)
        violation(link, "vendor id " + std::to_string(packet.vendorId) + " in " + packet.text());
    if (packet.command > largestCommand) violation(link, "command " + std::to_string(packet.command));
}

void Switchboard::check(Link& link, const Packet& packet) {
    // Reported apart from the layout, so a packet can have a violation for its session id and
    // another for its fields.
    checkSessionId(link, packet);
    std::optional<std::string> fault;
    switch (packet.command) {
        case command::login: fault = loginFault(packet, link.user); break;
        case command::instantMessage:
            fault = instantMessageFault(packet);
            // The name is compared once the layout is known to be right, so that a missing field 1
            // is reported as missing and not as another user's name.
            if (!fault && !isNameOf(link, packet.value(field::currentId))) fault = "a message from another user";
            break;
        case command::acknowledgement:
            fault = acknowledgementFault(packet);
            if (!fault && !isNameOf(link, packet.value(field::currentId)))
                fault = "an acknowledgement from another user";
            break;
        default: break;
    }
    // Only reports: receive goes on to record and handle a faulty packet like any other.
    if (fault) violation(link, *fault + " in " + packet.text());
}

void Switchboard::checkSessionId(Link& link, const Packet& packet) {
    // Until the client has heard from the server it can only send 0; after it has used its session id, only that.
    if (packet.sessionId == link.sessionId) {
        // Nothing here takes this back. On session 3235774465, packets with 0, 3235774465 and 0
        // give one violation, for the last; an id that is neither 0 nor the link's own is a
        // violation from the start.
        link.knowsSessionId = true;
    } else if (packet.sessionId != 0 || link.knowsSessionId) {
        violation(link, "session id " + std::to_string(packet.sessionId) + " on the connection of session " +
                            std::to_string(link.sessionId) + " in " + packet.text());
    }
}

bool Switchboard::isNameOf(const Link& link, const std::string& name) const {
    if (name == link.user) return true;
    // Uses find, because a link's user may have no account; then the user's own name is the only
    // one that counts.
    const auto account = accounts_.find(link.user);
    return account != accounts_.end() && std::ranges::count(account->second.profiles, name) > 0;
}

void Switchboard::violation(const Link& link, const std::string& what) {
    const std::string text = (link.user.empty() ? std::string("a client") : link.user) + " sent " + what;
    {
        // A block of its own, so that this lock is given back before the handler's is taken. When
        // receive is the caller, its outer hold on the recursive lock remains.
        const Lock lock(mutex_);
        violations_.push_back(text);
    }
    // The handler runs under this lock, so reports from several threads reach it one at a time. It
    // must not call setViolationHandler, which takes the same lock, and that one is not recursive.
    const std::lock_guard lock(handlerMutex);
    violationHandler()(text);
}

std::vector<std::string> Switchboard::violations() const {
    const Lock lock(mutex_);
    return violations_;
}

}  // namespace fake
