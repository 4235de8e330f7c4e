/*
 * Opens, uses and queries IPv4 UDP sockets. Addresses pass through in network byte order, while
 * ports are in host order for callers and are swapped here. Sending may block, receiving never
 * does, and both retry when a signal interrupts them.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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

// SO_RCVBUFFORCE needs CAP_NET_ADMIN; without it the ordinary request is
// capped by net.core.rmem_max, which still beats the default.
void raise_receive_buffer(int fd) {
    const int bytes = udp_receive_buffer_bytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

} // namespace

void close_socket(socket_handle s) {
    if (is_socket(s))
        ::close(s);
}

udp_socket udp_socket::open_bound(uint32_t addr) {
    udp_socket s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) {
        set_last_error_from_errno();
        return s;
    }
    // Port 0 lets the kernel pick a free port, which local_address then reports.
    const sockaddr_in local = ipv4_address(addr, 0);
    if (bind(s.fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Taken before s is destroyed, since cleanup may change errno.
        set_last_error_from_errno();
        return udp_socket();
    }
    const int on = 1;
    // Without this option a send to a broadcast address fails with EACCES. The result is ignored,
    // as unicast works either way.
    setsockopt(s.fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    raise_receive_buffer(s.fd_);
    return s;
}

long udp_socket::send_to(const uint8_t* data, size_t size, uint32_t addr, uint16_t port) {
    const sockaddr_in to = ipv4_address(addr, port);
    ssize_t n;
    do
        n = sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        set_last_error_from_errno();
    return long(n);
}

// The result can exceed capacity: a 2000-byte datagram in a 1500-byte buffer returns 2000 with
// 1500 bytes filled, so compare before parsing. An empty queue is -1 with EAGAIN, not 0.
long udp_socket::receive_from(uint8_t* buffer, size_t capacity, uint32_t* source) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n;
    // MSG_TRUNC: the datagram's real size, so a cut one is never taken whole.
    do
        n = recvfrom(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&from), &from_len);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        set_last_error_from_errno();
        return -1;
    }
    if (source)
        *source = from.sin_family == AF_INET ? from.sin_addr.s_addr : 0;
    return long(n);
}

int udp_socket::local_address(uint32_t* addr, uint16_t* port) const {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        set_last_error_from_errno();
        return -1;
    }
    *addr = local.sin_addr.s_addr;
    // port may be null; addr may not.
    if (port)
        *port = ntohs(local.sin_port);
    return 0;
}

// Linux reports double the size that was set, counting its own overhead: a granted request for 1
// MiB reads back as 2 MiB. A failure returns -1 without setting the last error.
int udp_socket::receive_buffer_size() const {
    int bytes = 0;
    socklen_t len = sizeof bytes;
    if (getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, &len) != 0)
        return -1;
    return bytes;
}

} // namespace swl
