#include "platform/icmp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>

#include "platform/last_error.h"
#include "platform/windows/icmp_helper.h"
#include "platform/windows/select_wait.h"

namespace swl {

namespace {

SOCKET as_socket(socket_handle s) {
    return static_cast<SOCKET>(s);
}

void set_nonblocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

// Windows has no filter of ICMP types on a raw socket: every datagram from
// the connected address arrives, and the reply's reader checks the type.
socket_handle raw_socket_open() {
    const SOCKET s = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s == INVALID_SOCKET) {
        set_last_error(WSAGetLastError());
        return no_socket;
    }
    set_nonblocking(s);
    return static_cast<socket_handle>(s);
}



uint32_t raw_socket_local_address(socket_handle fd) {
    sockaddr_in self{};
    int len = sizeof self;
    if (::getsockname(as_socket(fd), reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
        self.sin_family != AF_INET)
        return 0;
    return self.sin_addr.s_addr;
}


int raw_socket_connect(socket_handle fd, uint32_t addr) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = addr;
    if (::connect(as_socket(fd), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        set_last_error(WSAGetLastError());
        return -1;
    }
    return 0;
}

long raw_socket_send(socket_handle fd, const uint8_t* data, size_t size, int) {
    const int sent = ::send(as_socket(fd), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
    if (sent == SOCKET_ERROR) {
        set_last_error(WSAGetLastError());
        return -1;
    }
    return sent;
}

long raw_socket_receive(socket_handle fd, uint8_t* buffer, size_t capacity, uint32_t* source) {
    sockaddr_in from{};
    int from_len = sizeof from;
    const int got = ::recvfrom(as_socket(fd), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got == SOCKET_ERROR) {
        const int code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK)
            return 0;
        if (code != WSAEMSGSIZE) {
            set_last_error(code);
            return -1;
        }
        *source = from.sin_addr.s_addr;
        return static_cast<long>(capacity); // cut to capacity
    }
    *source = from.sin_addr.s_addr;
    return got;
}

void raw_socket_close(socket_handle fd) {
    if (fd != no_socket)
        ::closesocket(as_socket(fd));
}

const icmp_ops raw_socket_ops = {raw_socket_open,    raw_socket_connect,
                                 raw_socket_send,    raw_socket_receive,
                                 raw_socket_local_address, raw_socket_close};

// The kind of the sockets opened from now on: raw until the first raw socket
// is refused for want of administrator rights, the helper's from then on
// (rights do not come back within a process). Every call on a socket goes
// to the table of its kind, chosen once here rather than looked up per call.
std::atomic<bool> refuse_raw{false};
std::atomic<const icmp_ops*> backend{&raw_socket_ops};

const icmp_ops& ops() {
    return *backend.load();
}

} // namespace

void raw_icmp_refuse_raw_for_test(bool refuse) {
    refuse_raw.store(refuse);
    backend.store(refuse ? &icmp_helper_ops : &raw_socket_ops);
}

bool raw_icmp_raw_refused_for_test() {
    return refuse_raw.load();
}

// Without administrator rights the raw socket is refused, and the request
// goes through the ICMP helper instead.
socket_handle raw_icmp_open() {
    if (backend.load() == &raw_socket_ops) {
        const socket_handle s = raw_socket_open();
        if (s != no_socket || last_error() != WSAEACCES)
            return s;
        backend.store(&icmp_helper_ops);
    }
    return ops().open();
}

int icmp_connect(socket_handle fd, uint32_t addr) {
    return ops().connect(fd, addr);
}

long icmp_send(socket_handle fd, const uint8_t* data, size_t size, int wait_ms) {
    return ops().send(fd, data, size, wait_ms);
}

long icmp_receive(socket_handle fd, uint8_t* buffer, size_t capacity, uint32_t* source) {
    return ops().receive(fd, buffer, capacity, source);
}

uint32_t icmp_local_address(socket_handle fd) {
    return ops().local_address(fd);
}

void icmp_close(socket_handle fd) {
    ops().close(fd);
}

// Windows has no ICMP datagram socket; where the raw socket is refused the
// ICMP helper already serves the request (raw_icmp_open), so this kind is
// never needed and always reports "not supported".
socket_handle datagram_icmp_open() {
    set_last_error(WSAEPROTONOSUPPORT);
    return no_socket;
}

// raw_icmp_open answers a refusal with the ICMP helper, so what is left of
// its failures is always "not now" (no buffers, no handles), never "not
// allowed".
bool icmp_open_refused(int) {
    return false;
}

// Raw sockets need administrator rights, which no group or setting stands
// in for: nothing to report.
icmp_permission icmp_permission_now() {
    return {0, "-"};
}

bool icmp_out_of_descriptors(int error) {
    return error == WSAEMFILE || error == WSAENOBUFS;
}


// A UDP socket on loopback connected to itself: a datagram sent to it makes
// it readable, and select, which waits on sockets alone, can watch it.
wake_event::wake_event() {
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        set_last_error(WSAGetLastError());
        return;
    }
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof self;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        set_last_error(WSAGetLastError());
        ::closesocket(s);
        return;
    }
    set_nonblocking(s);
    fd_ = static_cast<socket_handle>(s);
}

wake_event::~wake_event() {
    if (fd_ != no_socket)
        ::closesocket(as_socket(fd_));
}

void wake_event::signal() {
    const char one = 1;
    if (fd_ != no_socket)
        (void)::send(as_socket(fd_), &one, 1, 0);
}

void wake_event::drain() {
    char bytes[64];
    if (fd_ == no_socket)
        return;
    // Every signal so far, bounded: a signal that lands meanwhile wakes the next wait.
    for (int i = 0; i < 1024 && ::recv(as_socket(fd_), bytes, sizeof bytes, 0) > 0; ++i) {
    }
}

int icmp_read_set::wait(int timeout_ms) {
    socket_handle sockets[socket_capacity + 1];
    bool ready[socket_capacity + 1];
    // Without a wake socket the wait watches the others alone.
    const size_t first = entries_[0].fd == no_socket ? 1 : 0;
    for (size_t i = 0; i < count_; ++i) {
        sockets[i] = entries_[i].fd;
        entries_[i].revents = 0;
    }
    if (count_ - first == 0) {
        Sleep(static_cast<DWORD>(timeout_ms > 0 ? timeout_ms : 0));
        return 0;
    }
    const int n = select_readable(sockets + first, count_ - first, timeout_ms, ready + first);
    if (n < 0)
        return -1;
    int found = 0;
    for (size_t i = first; i < count_; ++i) {
        entries_[i].revents = ready[i] ? 1 : 0;
        if (i > 0 && ready[i])
            ++found;
    }
    return found;
}

} // namespace swl
