#pragma once

#include <array>
#include <cstdint>

#include "jxf/JXFError.h"
#include "jxf/JXFString.h"

/// An IPv4 or IPv6 address with a port in host byte order. One thread uses it at a time.
class JXF_API JXFIPAddress : public virtual JXFObject {
public:
    static constexpr unsigned ip4Length = 4;
    static constexpr unsigned ip6Length = 16;

    /// Reads a numeric address and leaves the port as it is.
    void fromString(const JXFConstStringPtr& text, JXFError& error);
    /// The numeric form; an empty pointer while no address is set.
    JXFStringPtr asString(bool withPort) const;

    using JXFObject::toString;
    const char* toString(int detail) const override;

    /// Returns the address's length, and copies its bytes in network order when they fit.
    unsigned toBinary(void* destination, unsigned destinationLength) const;
    /// Takes 4 or 16 bytes in network order; false for any other length.
    bool fromBinary(const void* source, unsigned length);

    std::uint16_t port() const { return port_; }
    void setPort(std::uint16_t port) { port_ = port; }

    /// Whether the two are equal.
    bool compare(const JXFSharedPtr<const JXFIPAddress>& other, bool comparePorts) const;

private:
    unsigned length() const { return length_ == ip4Length ? ip4Length : ip6Length; }

    std::array<unsigned char, ip6Length> bytes_{};
    unsigned length_ = 0;
    std::uint16_t port_ = 0;
};
