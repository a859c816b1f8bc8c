/* Preloaded into a baseline program: turns Nagle's algorithm off on its outgoing connections, as ours have it. */
#define _GNU_SOURCE
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((visibility("default"))) int connect(int socket, __CONST_SOCKADDR_ARG address, socklen_t length) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return (int)syscall(SYS_connect, socket, address, length);
}
