/* Preloaded into a baseline program: turns Nagle's algorithm off on its connections, those that it makes and those
 * that it accepts, as ours have it and as the fixture's own have it. */
#define _GNU_SOURCE
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Not for other sockets than TCP's, where it fails, and leaves errno as the call that it wraps set it. */
static void no_delay(int socket) {
    const int on = 1, kept = errno;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    errno = kept;
}

__attribute__((visibility("default"))) int connect(int socket, __CONST_SOCKADDR_ARG address, socklen_t length) {
    no_delay(socket);
    return (int)syscall(SYS_connect, socket, address, length);
}

__attribute__((visibility("default"))) int accept4(int socket, __SOCKADDR_ARG address, socklen_t* length, int flags) {
    const int accepted = (int)syscall(SYS_accept4, socket, address, length, flags);
    if (accepted >= 0) no_delay(accepted);
    return accepted;
}

__attribute__((visibility("default"))) int accept(int socket, __SOCKADDR_ARG address, socklen_t* length) {
    return accept4(socket, address, length, 0);
}
