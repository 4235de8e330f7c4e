// ICMP sockets of the ping sweep, each connected to the one address it
// probes, and the wait over them. A socket of this header is whatever the
// system gives for one echo request: a raw ICMP socket, an ICMP datagram
// ("ping") socket on Linux, or on Windows the ICMP helper's socket; the calls
// below serve them all alike. On Linux raw sockets need CAP_NET_RAW and
// datagram sockets the caller's group inside net.ipv4.ping_group_range; on
// Windows raw sockets need administrator rights, and the helper serves
// without them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket_handle.h"

namespace swl {

// A raw ICMP socket (on Linux one that passes only echo replies; on Windows,
// where the raw socket is refused, the ICMP helper's socket). The socket, or
// no_socket with the last error set (on Linux EPERM without the raw-socket
// privilege, EMFILE/ENFILE when out of descriptors).
socket_handle raw_icmp_open();
// An ICMP datagram socket: the kernel picks the identifier, strips the IPv4
// header from replies and hands the socket only the echo replies to its own
// requests. The socket, or no_socket with the last error set (on Linux EACCES
// when the group range refuses the caller; Windows has no such socket and
// always refuses it as not supported).
socket_handle datagram_icmp_open();
// True for the open failures that mean "not allowed" rather than "not now".
bool icmp_open_refused(int error);
// The address the kernel chose as the source of fd's requests (network
// byte order), known once fd is connected; 0 when it cannot be read.
uint32_t icmp_local_address(socket_handle fd);
// What the caller would need to open either kind on Linux: the real group
// id, and the text of net.ipv4.ping_group_range ("?" when it cannot be read).
struct icmp_permission {
    unsigned group;
    char group_range[48];
};
icmp_permission icmp_permission_now();
// Connects fd to addr (network byte order): the kernel then hands it
// datagrams from addr alone, instead of every ICMP datagram that reaches
// the host. 0, or -1 with the last error set (no route, for one).
int icmp_connect(socket_handle fd, uint32_t addr);
// Bytes sent to the connected address, or -1 with the last error set.
// wait_ms is the caller's wait for the reply: a request that the system
// carries on its own (the ICMP helper on Windows) ends by then, and what it
// holds is released at about that time whether or not fd was closed first.
// A socket's request on Linux holds nothing beyond fd, and ignores it.
long icmp_send(socket_handle fd, const uint8_t* data, size_t size, int wait_ms);
// One datagram (IPv4 header included from a raw socket, the ICMP message
// alone from a datagram one) into buffer, without blocking. Its length (cut
// to capacity); 0 when nothing was queued after all, or when the kernel only
// reported the address unreachable (the request's own timeout then runs its
// course, as for silence); or -1 with the last error set. *source is the
// sender's address.
long icmp_receive(socket_handle fd, uint8_t* buffer, size_t capacity, uint32_t* source);
void icmp_close(socket_handle fd);

// True for the open failures that pass once other sockets are closed.
bool icmp_out_of_descriptors(int error);

// What one thread signals to end another's wait early: an eventfd on Linux,
// a loopback socket on Windows, whose select takes only sockets.
class wake_event {
  public:
    wake_event(); // check valid()
    ~wake_event();
    wake_event(const wake_event&) = delete;
    wake_event& operator=(const wake_event&) = delete;

    bool valid() const { return fd_ != no_socket; }
    socket_handle fd() const { return fd_; }
    void signal();
    void drain();

  private:
    socket_handle fd_ = no_socket;
};

// The wake event and up to 64 sockets, waited on together (poll on Linux,
// select on Windows).
class icmp_read_set {
  public:
    static constexpr size_t socket_capacity = 64;

    explicit icmp_read_set(const wake_event& wake);
    // Adds fd once; false when it names no socket, is already there, or the
    // set is full.
    bool add(socket_handle fd);
    size_t sockets() const { return count_ - 1; }

    // Waits at most timeout_ms. The number of ready sockets (the wake event
    // not counted), or -1 with the last error set. Interrupted waits resume
    // for the time that is left.
    int wait(int timeout_ms);
    bool is_ready(socket_handle fd) const;
    bool woken() const;
    // Takes fd out of the ready sockets, so a cycle handles it once.
    void clear(socket_handle fd);

  private:
    struct entry {
        socket_handle fd;
        short revents;
    };
    entry entries_[socket_capacity + 1] = {};
    size_t count_ = 0;
};

} // namespace swl
