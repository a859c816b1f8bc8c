#pragma once

#include <arpa/inet.h>

#include <cstdint>

#include "jxf/JXFError.h"
#include "jxf/JXFString.h"

// In optimised builds the C library covers its functions with macros, which would rename the members below.
#undef htonl
#undef htons
#undef ntohl
#undef ntohs

/// Byte order and facts about this machine. Any thread may use it.
class JXF_API JXFNetUtil {
public:
    JXFNetUtil() = delete;

    static std::uint16_t ntohs(std::uint16_t value) { return ::ntohs(value); }
    static std::uint16_t htons(std::uint16_t value) { return ::htons(value); }
    static std::uint32_t ntohl(std::uint32_t value) { return ::ntohl(value); }
    static std::uint32_t htonl(std::uint32_t value) { return ::htonl(value); }

    static JXFStringPtr getLocalHostName(JXFError& error);

    /// Writes the bytes of a numeric address; fails when the text is none or the bytes do not fit.
    static void inet_addr(const JXFConstStringPtr& text, void* destination, unsigned destinationLength,
                          JXFError& error);

    /// The machine's IPv4 addresses other than 127.0.0.1, counted from 0; "FND.0004" past the last.
    /// When the environment variable JXF_LOCAL_ADDRESS is set, its value is the only one.
    static JXFStringPtr getLocalIP4Addresses(unsigned index, JXFError& error);
};
