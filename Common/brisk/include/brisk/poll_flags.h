#pragma once

#include <prio.h>
#include <sys/epoll.h>

#include <cstdint>

namespace brisk {

/// The kernel's readiness bits for the poll flags that a caller wants of an NSPR socket.
inline std::uint32_t kernel_interest(PRInt16 wanted) {
    const auto bit = [wanted](PRInt16 flag, std::uint32_t kernel) { return (wanted & flag) != 0 ? kernel : 0U; };
    return bit(PR_POLL_READ, EPOLLIN) | bit(PR_POLL_WRITE, EPOLLOUT) | bit(PR_POLL_EXCEPT, EPOLLPRI);
}

/// The poll flags, as NSPR's own poll would report them, for what the kernel found.
inline PRInt16 found_flags(std::uint32_t kernel) {
    const auto bit = [kernel](std::uint32_t flag, PRInt16 found) { return (kernel & flag) != 0 ? found : 0; };
    return static_cast<PRInt16>(bit(EPOLLIN, PR_POLL_READ) | bit(EPOLLOUT, PR_POLL_WRITE) |
                                bit(EPOLLPRI, PR_POLL_EXCEPT) | bit(EPOLLERR, PR_POLL_ERR) |
                                bit(EPOLLHUP, PR_POLL_HUP));
}

}  // namespace brisk
