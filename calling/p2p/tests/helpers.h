#pragma once

#include <gmock/gmock.h>

#include <string>

#include "p2p/socket.h"
#include "quib/sys/clock.h"
#include "test_support/log_capture.h"
#include "test_support/sockets.h"

using namespace std::chrono_literals;
using namespace test_support;

/// The bytes that pairs of hexadecimal digits stand for. Blanks are skipped.
inline std::string hex(std::string digits) {
    std::erase(digits, ' ');
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

inline std::string number16(std::size_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

inline std::string attribute(std::uint16_t type, const std::string& value) {
    return number16(type) + number16(value.size()) + value;
}

inline std::string message(std::uint16_t type, const std::string& body, const std::string& id = std::string(16, '\0')) {
    return number16(type) + number16(body.size()) + id + body;
}

inline P2PCEAddress address_of(const endpoint& where) { return *dottedToAddress(where.address, where.port); }

/// Lets time fly until something is in the mailbox, and takes that.
template <class T>
T take_hurriedly(mailbox<T>& box, std::chrono::milliseconds step = 500ms) {
    std::optional<T> value;
    EXPECT_TRUE(eventually([&] {
        if (!(value = box.try_take())) quib::sys::clock::advance(step);
        return value.has_value();
    }));
    return value.value();
}
