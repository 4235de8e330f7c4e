/*
 * Wraps an IPv4 UDP socket that is bound to a local address, allowed to broadcast and never
 * blocks. open_bound makes it ready in one go, and the sends, receives and queries then work on
 * its fd_. Addresses stay in network byte order throughout, while ports are in host order outside
 * and swapped at the system calls. A failed send, receive or address query returns -1 with the
 * last error set.
 */
#include "platform/udp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/common/system_calls.h"
#include "platform/last_error.h"

namespace swl {

namespace {

sockaddr_in ipv4_address(uint32_t addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    return sa;
}

} // namespace

void close_socket(socket_handle s) {
    if (is_socket(s))
        closesocket(static_cast<SOCKET>(s));
}

udp_socket udp_socket::open_bound(uint32_t addr) {
    udp_socket s(static_cast<socket_handle>(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)));
    if (!s.valid()) {
        set_last_error(WSAGetLastError());
        return s;
    }
    const SOCKET fd = static_cast<SOCKET>(s.fd_);
    // Port 0 lets the system choose a free port; local_address tells which one it was.
    const sockaddr_in local = ipv4_address(addr, 0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        set_last_error(WSAGetLastError());
        return udp_socket();
    }
    const BOOL on = TRUE;
    // Without this option a send to a broadcast address is refused with WSAEACCES. The results of
    // this call and the next are not checked, so a refused option does not fail the open.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    const int bytes = udp_receive_buffer_bytes;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
    // Reads follow a wait that said a datagram is there; never blocking keeps
    // a datagram taken meanwhile from stalling the search.
    u_long nonblocking = 1;
    ioctlsocket(fd, FIONBIO, &nonblocking);
    return s;
}

long udp_socket::send_to(const uint8_t* data, size_t size, uint32_t addr, uint16_t port) {
    const sockaddr_in to = ipv4_address(addr, port);
    const int n = sendto(static_cast<SOCKET>(fd_), reinterpret_cast<const char*>(data), static_cast<int>(size),
                         0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n == SOCKET_ERROR) {
        set_last_error(WSAGetLastError());
        return -1;
    }
    return long(n);
}

long udp_socket::receive_from(uint8_t* buffer, size_t capacity, uint32_t* source) {
    sockaddr_in from{};
    int from_len = sizeof from;
    const int n = recvfrom(static_cast<SOCKET>(fd_), reinterpret_cast<char*>(buffer), static_cast<int>(capacity),
                           0, reinterpret_cast<sockaddr*>(&from), &from_len);
    long size = n;
    if (n == SOCKET_ERROR) {
        // With nothing queued the non-blocking socket gives WSAEWOULDBLOCK, which goes out as -1
        // like other errors; a return of 0 is an empty datagram.
        const int code = WSAGetLastError();
        // A datagram longer than the buffer: its start is there, the rest is
        // gone; the system does not say how long it was, only that it was longer.
        if (code != WSAEMSGSIZE) {
            set_last_error(code);
            return -1;
        }
        // One more than fits marks the cut: with a capacity of 1500 the result is 1501, so a
        // caller must compare it with the capacity before using it as a length.
        size = long(capacity) + 1;
    }
    // from starts zeroed, so a sender address that was not filled in gives 0.
    if (source)
        *source = from.sin_family == AF_INET ? from.sin_addr.s_addr : 0;
    return size;
}

int udp_socket::local_address(uint32_t* addr, uint16_t* port) const {
    sockaddr_in local{};
    int len = sizeof local;
    if (getsockname(static_cast<SOCKET>(fd_), reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        set_last_error(WSAGetLastError());
        return -1;
    }
    *addr = local.sin_addr.s_addr;
    if (port)
        *port = ntohs(local.sin_port);
    return 0;
}

// Asks the system for the size in force, which may differ from the udp_receive_buffer_bytes
// requested in open_bound.
int udp_socket::receive_buffer_size() const {
    int bytes = 0;
    int len = sizeof bytes;
    if (getsockopt(static_cast<SOCKET>(fd_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&bytes), &len) != 0)
        return -1;
    return bytes;
}

} // namespace swl
