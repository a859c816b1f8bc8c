/*
 * Converts addresses between their raw bytes, their text and NSPR's PRNetAddr, and looks host
 * names up through NSPR, blocking the caller. Text is first read as a numeric address, and
 * convertToIPAddress turns to a host lookup only when that fails. Functions that take a JXFError
 * mostly do nothing when it has already failed, so calls can be chained and checked once at the
 * end. Ports are kept in host order and swapped only on the way into or out of a PRNetAddr.
 */
#include <prnetdb.h>
#include <prsystem.h>

#include <cstdlib>
#include <cstring>

#include "NetAddress.h"
#include "SystemInterfaces.h"
#include "jxf/Network/JXFHostEntry.h"
#include "jxf/Network/JXFNetUtil.h"

namespace {

using LookupBuffer = std::array<char, PR_NETDB_BUF_SIZE>;

void failLookup(JXFError& error) { error = JXFCommonErrors::FND_commonUnknownError; }

}  // namespace

PRNetAddr jxf::toNetAddress(const JXFIPAddress& address) {
    PRNetAddr result{};
    // toBinary returns the length it needs and copies only if that fits. An IPv6 address therefore
    // leaves the four bytes here untouched, returns 16 and is copied in the other branch.
    if (address.toBinary(&result.inet.ip, sizeof result.inet.ip) == JXFIPAddress::ip4Length) {
        result.inet.family = PR_AF_INET;
        result.inet.port = JXFNetUtil::htons(address.port());
    } else {
        result.ipv6.family = PR_AF_INET6;
        result.ipv6.port = JXFNetUtil::htons(address.port());
        address.toBinary(&result.ipv6.ip, sizeof result.ipv6.ip);
    }
    return result;
}

// Takes an IPv4 address: it reads the four address bytes and the port from the inet member without
// looking at the family.
JXFSharedPtr<JXFIPAddress> jxf::fromNetAddress(const PRNetAddr& address) {
    auto result = jxfMake<JXFIPAddress>();
    result->fromBinary(&address.inet.ip, sizeof address.inet.ip);
    result->setPort(JXFNetUtil::ntohs(address.inet.port));
    return result;
}

std::optional<std::uint16_t> jxf::parsePort(const char* text) {
    // strtol stops at the first character that is no digit, and text without a number gives 0.
    // "8080" gives 8080, while "70000" and "-1" are refused.
    const long port = std::strtol(text, nullptr, 10);
    if (port < 0 || port > UINT16_MAX) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

void JXFIPAddress::fromString(const JXFConstStringPtr& text, JXFError& error) {
    if (error.failed()) return;
    PRNetAddr parsed{};
    if (!text || PR_StringToNetAddr(text->c_str(), &parsed) != PR_SUCCESS) return failLookup(error);
    // The parser has set the family from the form of the text, and that tells which member holds
    // the bytes. The port of this object stays as it was.
    if (parsed.raw.family == PR_AF_INET)
        fromBinary(&parsed.inet.ip, ip4Length);
    else
        fromBinary(&parsed.ipv6.ip, ip6Length);
}

JXFStringPtr JXFIPAddress::asString(bool withPort) const {
    const PRNetAddr address = jxf::toNetAddress(*this);
    std::array<char, INET6_ADDRSTRLEN> text{};
    // An address that was never filled has length 0 and gives a null string; toNetAddress alone
    // would have passed it off as an all-zero IPv6 address.
    if (length_ == 0 || PR_NetAddrToString(&address, text.data(), text.size()) != PR_SUCCESS) return {};
    const auto numeric = JXFString::make(text.data());
    return withPort ? numeric + JXFString::make(":") + JXFString::make(port_) : numeric;
}

const char* JXFIPAddress::toString(int) const {
    setStringRepresentation(JXFString::make(asString(true))->c_str());
    return stringRepresentation();
}

// Returns the length needed whether or not anything was copied, so a caller must compare it with
// its buffer's size before using the bytes.
unsigned JXFIPAddress::toBinary(void* destination, unsigned destinationLength) const {
    if (destination && destinationLength >= length()) std::memcpy(destination, bytes_.data(), length());
    return length();
}

bool JXFIPAddress::fromBinary(const void* source, unsigned length) {
    if (!source || (length != ip4Length && length != ip6Length)) return false;
    // Clearing first keeps the bytes behind a four-byte address zero, which compare relies on when
    // it compares the whole array. Refused input leaves the old address in place.
    bytes_ = {};
    std::memcpy(bytes_.data(), source, length);
    length_ = length;
    return true;
}

bool JXFIPAddress::compare(const JXFSharedPtr<const JXFIPAddress>& other, bool comparePorts) const {
    return other && length() == other->length() && bytes_ == other->bytes_ && (!comparePorts || port_ == other->port_);
}

void JXFHostEntry::resolve(const JXFConstStringPtr& hostName, JXFError& error) {
    if (error.failed()) return;
    // NSPR puts the names and addresses that the entry points to into this buffer, so store has to
    // copy them before it goes out of scope.
    LookupBuffer buffer;
    PRHostEnt entry{};
    if (!hostName || PR_GetHostByName(hostName->c_str(), buffer.data(), buffer.size(), &entry) != PR_SUCCESS)
        return failLookup(error);
    store(entry);
}

void JXFHostEntry::resolve(const JXFSharedPtr<JXFIPAddress>& address, JXFError& error) {
    if (error.failed()) return;
    if (!address) return failLookup(error);
    const PRNetAddr wanted = jxf::toNetAddress(*address);
    LookupBuffer buffer;
    PRHostEnt entry{};
    if (PR_GetHostByAddr(&wanted, buffer.data(), buffer.size(), &entry) != PR_SUCCESS) return failLookup(error);
    store(entry);
}

void JXFHostEntry::store(const PRHostEnt& entry) {
    name_ = entry.h_name;
    addresses_.clear();
    // Both lists end with a null pointer. An address is raw bytes that may contain zeros, so it is
    // copied by length, not as a C string.
    for (char** address = entry.h_addr_list; *address; ++address)
        addresses_.emplace_back(*address, static_cast<std::size_t>(entry.h_length));
    aliases_.clear();
    for (char** alias = entry.h_aliases; *alias; ++alias) aliases_.emplace_back(*alias);
}

JXFStringPtr JXFHostEntry::hostname() const { return JXFString::make(name_); }

// Steps through the addresses: start with index 0 and go on until it comes back as 0, which marks
// the end and comes with an empty address rather than an error. With two addresses the index goes
// 0, 1, 2, 0.
JXFSharedPtr<JXFIPAddress> JXFHostEntry::addresses(unsigned& index, JXFError& error) const {
    if (error.failed()) return {};
    auto address = jxfMake<JXFIPAddress>();
    if (index >= addresses_.size()) {
        index = 0;
        return address;
    }
    const std::string& bytes = addresses_[index++];
    address->fromBinary(bytes.data(), static_cast<unsigned>(bytes.size()));
    return address;
}

JXFStringPtr JXFHostEntry::aliases(unsigned& index, JXFError& error) const {
    if (!error.failed() && index >= aliases_.size()) failLookup(error);
    if (error.failed()) return {};
    auto alias = JXFString::make(aliases_[index]);
    // Unlike in addresses, the index returns to 0 together with the last alias, so two aliases
    // take it 0, 1, 0. Asking when there are no aliases is an error.
    if (++index == aliases_.size()) index = 0;
    return alias;
}

JXFSharedPtr<JXFIPAddress> JXFHostEntry::convertToIPAddress(const JXFConstStringPtr& text, JXFError& error) {
    auto host = JXFString::make(text);
    std::optional<std::uint16_t> port = 0;
    // Whatever follows the last colon is the port, so "host:8080" splits into "host" and 8080.
    // Without a colon the port stays 0, and a colon in first place does not count.
    if (const int colon = host->findLast(':'); colon >= 1) {
        port = jxf::parsePort(host->substring(colon + 1, -1)->c_str());
        host = host->substring(0, colon);
    }
    if (!port) {
        error = JXFCommonErrors::FND_netInvalidConnectionString;
        return {};
    }

    auto address = jxfMake<JXFIPAddress>();
    address->fromString(host, error);
    if (error.failed()) {
        // Not being numeric is no failure yet, and resolve would do nothing if handed an error
        // that has already failed.
        error = JXFError();
        JXFHostEntry entry;
        entry.resolve(host, error);
        if (!error.failed()) {
            unsigned index = 0;
            address = entry.addresses(index, error);
            // An index still at 0 means that the host was found but has no address.
            if (index == 0) {
                failLookup(error);
                return {};
            }
        }
    }
    // Neither way of getting the address sets a port, so it is set last. After a failed lookup
    // this still returns an address, an empty one, so the caller must check the error.
    address->setPort(*port);
    return address;
}

JXFStringPtr JXFNetUtil::getLocalHostName(JXFError& error) {
    if (error.failed()) return {};
    std::array<char, 2 * SYS_INFO_BUFFER_LENGTH> name{};
    if (PR_GetSystemInfo(PR_SI_HOSTNAME, name.data(), name.size()) == PR_SUCCESS) return JXFString::make(name.data());
    failLookup(error);
    return {};
}

void JXFNetUtil::inet_addr(const JXFConstStringPtr& text, void* destination, unsigned destinationLength,
                           JXFError& error) {
    JXFIPAddress address;
    address.fromString(text, error);
    // A longer result means that the address did not fit and nothing was copied, as with an IPv6
    // address and a four-byte destination.
    if (!error.failed() && address.toBinary(destination, destinationLength) > destinationLength) failLookup(error);
}

JXFStringPtr JXFNetUtil::getLocalIP4Addresses(unsigned index, JXFError& error) {
    if (error.failed()) return {};
    const char* const chosen = std::getenv("JXF_LOCAL_ADDRESS");
    // A non-empty JXF_LOCAL_ADDRESS replaces the interfaces' addresses with a single entry, so
    // that only index 0 is valid then.
    const auto addresses = chosen && *chosen ? jxf::AddressList{chosen} : jxf::interfaceAddresses();
    if (addresses && index < addresses->size()) return JXFString::make((*addresses)[index]);
    // Tells an index past the end from a list that could not be had at all.
    error = JXFError(addresses ? JXFCommonErrors::FND_commonIndexOutOfRange : JXFCommonErrors::FND_commonUnknownError);
    return {};
}
