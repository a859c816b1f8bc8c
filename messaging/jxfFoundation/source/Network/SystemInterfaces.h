// What the operating system knows of the machine's network interfaces.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "IO/JXFFileSystem.h"

namespace jxf {

using AddressList = std::vector<std::string>;

/// The dotted IPv4 addresses of the working interfaces, without 127.0.0.1; nothing when they cannot be read.
std::optional<AddressList> interfaceAddresses();

/// A subscription to the kernel's notices about links and IPv4 addresses.
class InterfaceNotices {
public:
    /// Throws std::system_error when the kernel refuses.
    InterfaceNotices();

    /// Waits for a notice; false once `cancel` has been called.
    bool await() const;
    /// Any thread may call it.
    void cancel() const;

private:
    JXFDescriptor netlink_;
    JXFDescriptor cancelled_;
};

}  // namespace jxf
