#include "brisk/socket.h"

#include <netinet/in.h>
#include <prerror.h>
#include <prinit.h>
#include <private/pprio.h>
#include <prnetdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace brisk::socket {
namespace {

// NSPR would start itself on first use, but not safely when two threads get there together.
const bool nspr_started = (PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0), true);

PRIntervalTime interval(int timeout) {
    return timeout < 0 ? PR_INTERVAL_NO_TIMEOUT : PR_MillisecondsToInterval(static_cast<PRUint32>(timeout));
}

PRNetAddr to_nspr(const address& where) {
    PRNetAddr converted{};
    converted.inet.family = PR_AF_INET;
    converted.inet.ip = PR_htonl(where.ip);
    converted.inet.port = PR_htons(where.port);
    return converted;
}

address from_nspr(const PRNetAddr& where) { return {PR_ntohl(where.inet.ip), PR_ntohs(where.inet.port)}; }

handle not_inherited(handle socket) {
    if (socket) PR_SetFDInheritable(socket, PR_FALSE);
    return socket;
}

// All switches share one member of NSPR's option union, and both buffer sizes another.

int set_switch(handle socket, PRSockOption option, bool on) {
    PRSocketOptionData data{.option = option};
    data.value.non_blocking = on;
    return PR_SetSocketOption(socket, &data);
}

int get_switch(handle socket, PRSockOption option, bool& on) {
    PRSocketOptionData data{.option = option};
    const PRStatus status = PR_GetSocketOption(socket, &data);
    on = status == PR_SUCCESS && data.value.non_blocking == PR_TRUE;
    return status;
}

int set_size(handle socket, PRSockOption option, std::int32_t bytes) {
    PRSocketOptionData data{.option = option};
    data.value.recv_buffer_size = static_cast<PRSize>(bytes);
    return PR_SetSocketOption(socket, &data);
}

int get_size(handle socket, PRSockOption option, std::int32_t& bytes) {
    PRSocketOptionData data{.option = option};
    const PRStatus status = PR_GetSocketOption(socket, &data);
    bytes = status == PR_SUCCESS ? static_cast<std::int32_t>(data.value.recv_buffer_size) : 0;
    return status;
}

}  // namespace

int string_to_address(const char* text, address& result) {
    PRNetAddr parsed{};
    if (!text || PR_StringToNetAddr(text, &parsed) != PR_SUCCESS || parsed.raw.family != PR_AF_INET) return PR_FAILURE;
    result.ip = from_nspr(parsed).ip;
    return PR_SUCCESS;
}

int address_to_string(const address& where, char* buffer, std::size_t size) {
    const PRNetAddr converted = to_nspr(where);
    return PR_NetAddrToString(&converted, buffer, static_cast<PRUint32>(size));
}

std::string address_to_string(const address& where) {
    char text[sizeof "255.255.255.255"] = "";
    address_to_string(where, text, sizeof text);
    return text;
}

handle open_tcp() { return not_inherited(PR_OpenTCPSocket(PR_AF_INET)); }
handle open_udp() { return not_inherited(PR_OpenUDPSocket(PR_AF_INET)); }
int listen(handle socket, int backlog) { return PR_Listen(socket, backlog); }
int shutdown(handle socket) { return PR_Shutdown(socket, PR_SHUTDOWN_BOTH); }
int close(handle socket) { return socket ? PR_Close(socket) : PR_SUCCESS; }

int poll(PRPollDesc* descriptors, int count, int timeout) { return PR_Poll(descriptors, count, interval(timeout)); }

int connect(handle socket, const address& peer, int timeout) {
    const PRNetAddr converted = to_nspr(peer);
    return PR_Connect(socket, &converted, interval(timeout));
}

int bind(handle socket, const address& local) {
    const PRNetAddr converted = to_nspr(local);
    return PR_Bind(socket, &converted);
}

handle accept(handle socket, address& peer, int timeout) {
    PRNetAddr found{};
    const handle accepted = PR_Accept(socket, &found, interval(timeout));
    if (accepted) peer = from_nspr(found);
    return not_inherited(accepted);
}

int recv(handle socket, void* buffer, int length, int flags, int timeout) {
    return PR_Recv(socket, buffer, length, flags, interval(timeout));
}

int send(handle socket, const void* buffer, int length, int flags, int timeout) {
    return PR_Send(socket, buffer, length, flags, interval(timeout));
}

int recv_from(handle socket, void* buffer, int length, int flags, address& sender, int timeout) {
    PRNetAddr found{};
    const int received = PR_RecvFrom(socket, buffer, length, flags, &found, interval(timeout));
    if (received > 0) sender = from_nspr(found);
    return received;
}

int send_to(handle socket, const void* buffer, int length, int flags, const address& receiver, int timeout) {
    // Straight to the system first, as a stream of media sends a datagram at each packet: NSPR's way clears an address
    // of over a hundred bytes and looks up its state of the calling thread each time. What cannot go at once goes
    // NSPR's way, which sends it or waits as the timeout allows, and says why it failed; a datagram that fails went
    // nowhere.
    const sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(receiver.port), .sin_addr = {htonl(receiver.ip)}};
    const ssize_t sent = ::sendto(PR_FileDesc2NativeHandle(socket), buffer, static_cast<std::size_t>(length),
                                  flags | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent >= 0) return static_cast<int>(sent);
    const PRNetAddr converted = to_nspr(receiver);
    return PR_SendTo(socket, buffer, length, flags, &converted, interval(timeout));
}

int recv_burst(handle socket, datagram* datagrams, int count) {
    constexpr int most = 16;
    // Only the entries in use are set, one by one: clearing all of them took three quarters of this function's time,
    // which a network thread pays at every wake-up.
    std::array<mmsghdr, most> headers;
    std::array<iovec, most> pieces;
    std::array<sockaddr_in, most> senders;
    // The system reads a negative count as a huge one, and would fill headers that are not there.
    count = std::clamp(count, 0, most);
    if (count == 0) return 0;
    for (int index = 0; index < count; ++index) {
        pieces[index] = {datagrams[index].buffer, static_cast<std::size_t>(datagrams[index].capacity)};
        senders[index] = {};
        headers[index] = {.msg_hdr = {.msg_name = &senders[index],
                                      .msg_namelen = sizeof(sockaddr_in),
                                      .msg_iov = &pieces[index],
                                      .msg_iovlen = 1},
                          .msg_len = 0};
    }
    // NSPR reads one datagram a call, and a reader that wants no more than is waiting would pay for the empty read.
    const int taken = ::recvmmsg(PR_FileDesc2NativeHandle(socket), headers.data(), count, MSG_DONTWAIT, nullptr);
    if (taken < 0) {
        const int error = errno;
        PR_SetError(error == EAGAIN || error == EWOULDBLOCK ? PR_WOULD_BLOCK_ERROR : PR_UNKNOWN_ERROR, error);
        return -1;
    }
    for (int index = 0; index < taken; ++index) {
        datagrams[index].size = static_cast<int>(headers[index].msg_len);
        datagrams[index].sender = {ntohl(senders[index].sin_addr.s_addr), ntohs(senders[index].sin_port)};
    }
    return taken;
}

int get_sock_name(handle socket, address& local) {
    PRNetAddr found{};
    const PRStatus status = PR_GetSockName(socket, &found);
    if (status == PR_SUCCESS) local = from_nspr(found);
    return status;
}

int set_nonblocking(handle socket, bool on) { return set_switch(socket, PR_SockOpt_Nonblocking, on); }
int get_nonblocking(handle socket, bool& on) { return get_switch(socket, PR_SockOpt_Nonblocking, on); }
int set_reuse_addr(handle socket, bool on) { return set_switch(socket, PR_SockOpt_Reuseaddr, on); }
int get_reuse_addr(handle socket, bool& on) { return get_switch(socket, PR_SockOpt_Reuseaddr, on); }
int set_keep_alive(handle socket, bool on) { return set_switch(socket, PR_SockOpt_Keepalive, on); }
int get_keep_alive(handle socket, bool& on) { return get_switch(socket, PR_SockOpt_Keepalive, on); }
int set_no_delay(handle socket, bool on) { return set_switch(socket, PR_SockOpt_NoDelay, on); }
int get_no_delay(handle socket, bool& on) { return get_switch(socket, PR_SockOpt_NoDelay, on); }

int set_recv_buffer_size(handle socket, std::int32_t bytes) {
    return set_size(socket, PR_SockOpt_RecvBufferSize, bytes);
}
int get_recv_buffer_size(handle socket, std::int32_t& bytes) {
    return get_size(socket, PR_SockOpt_RecvBufferSize, bytes);
}
int set_send_buffer_size(handle socket, std::int32_t bytes) {
    return set_size(socket, PR_SockOpt_SendBufferSize, bytes);
}
int get_send_buffer_size(handle socket, std::int32_t& bytes) {
    return get_size(socket, PR_SockOpt_SendBufferSize, bytes);
}

handle new_pollable_event() { return PR_NewPollableEvent(); }
int set_pollable_event(handle event) { return PR_SetPollableEvent(event); }
int wait_for_pollable_event(handle event) { return PR_WaitForPollableEvent(event); }
int destroy_pollable_event(handle event) { return PR_DestroyPollableEvent(event); }

}  // namespace brisk::socket
