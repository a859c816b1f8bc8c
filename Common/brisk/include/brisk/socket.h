// IPv4 sockets over NSPR. Results are NSPR's: a status of 0 or -1, or a byte count, with the reason in PR_GetError.
// Time-outs are in milliseconds, and a negative one is no limit. Nothing here keeps state.
#pragma once

#include <prio.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brisk::socket {

using handle = PRFileDesc*;

/// Both fields are in host byte order.
struct address {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;

    friend auto operator<=>(const address&, const address&) = default;
};

/// Parses dotted IPv4 text into `result.ip`; anything else fails and changes nothing.
int string_to_address(const char* text, address& result);
int address_to_string(const address& where, char* buffer, std::size_t size);
/// The dotted text of `where.ip`.
std::string address_to_string(const address& where);

/// Null on failure. A socket is not inherited by child processes.
handle open_tcp();
handle open_udp();
int listen(handle socket, int backlog);
/// Ends both directions.
int shutdown(handle socket);
/// Closes a socket. Null is ignored.
int close(handle socket);

int poll(PRPollDesc* descriptors, int count, int timeout);
int connect(handle socket, const address& peer, int timeout);
int bind(handle socket, const address& local);
handle accept(handle socket, address& peer, int timeout);
int recv(handle socket, void* buffer, int length, int flags, int timeout);
int send(handle socket, const void* buffer, int length, int flags, int timeout);
int recv_from(handle socket, void* buffer, int length, int flags, address& sender, int timeout);
int send_to(handle socket, const void* buffer, int length, int flags, const address& receiver, int timeout);

/// One datagram of a burst: the room that it may fill, then its size and sender.
struct datagram {
    void* buffer = nullptr;
    int capacity = 0;
    int size = 0;
    address sender;
};
/// Takes up to `count`, and at most 16, waiting datagrams with one system call, without waiting: the number taken, or
/// -1 with PR_WOULD_BLOCK_ERROR when none waits. A reader that gets fewer than it asked for has emptied the socket or
/// met an error, which the next call gives. A count of 0 or less takes nothing and gives 0.
int recv_burst(handle socket, datagram* datagrams, int count);
int get_sock_name(handle socket, address& local);

int set_nonblocking(handle socket, bool on);
int get_nonblocking(handle socket, bool& on);
int set_reuse_addr(handle socket, bool on);
int get_reuse_addr(handle socket, bool& on);
int set_keep_alive(handle socket, bool on);
int get_keep_alive(handle socket, bool& on);
int set_no_delay(handle socket, bool on);
int get_no_delay(handle socket, bool& on);
int set_recv_buffer_size(handle socket, std::int32_t bytes);
int get_recv_buffer_size(handle socket, std::int32_t& bytes);
int set_send_buffer_size(handle socket, std::int32_t bytes);
int get_send_buffer_size(handle socket, std::int32_t& bytes);

/// Wakes a poll loop: it polls as readable once any thread has set it, until it is waited for.
handle new_pollable_event();
int set_pollable_event(handle event);
int wait_for_pollable_event(handle event);
int destroy_pollable_event(handle event);

}  // namespace brisk::socket
