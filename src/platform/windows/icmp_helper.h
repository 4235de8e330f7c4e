// The sweep's echo requests through the ICMP helper API (IcmpSendEcho2 with
// an event, made and waited on by a thread of the request's own) where a raw
// socket is refused, as it is without administrator rights. Each request
// still has a socket of its own for the sweep's wait:
// a loopback UDP socket into which the reply arrives as a raw socket would
// give it (IPv4 header, then the echo reply to the request sent), so the
// sweep keeps every rule of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket_handle.h"

namespace swl {

// The operations on one kind of the sweep's ICMP sockets; icmp_socket.cpp
// holds the raw socket's table and picks which one the sockets it opens
// from now on belong to.
struct icmp_ops {
    // A socket of this kind, or no_socket with the last error set.
    socket_handle (*open)();
    int (*connect)(socket_handle fd, uint32_t addr);
    long (*send)(socket_handle fd, const uint8_t* data, size_t size, int wait_ms);
    long (*receive)(socket_handle fd, uint8_t* buffer, size_t capacity, uint32_t* source);
    // The address the system chose as the source of fd's requests.
    uint32_t (*local_address)(socket_handle fd);
    void (*close)(socket_handle fd);
};

// The helper's sockets: connect records the peer; send passes the echo
// request's payload to IcmpSendEcho2 with the caller's wait as its timeout,
// and its reply, if one comes, is written to the socket; the local address is
// the route's source towards the peer, since the socket itself is a loopback
// one. Closing a socket whose request is still out releases the socket at
// once, and the request's handle, event and loopback peer when the request
// ends, at its timeout at the latest.
extern const icmp_ops icmp_helper_ops;

// Test hook: the helper's requests whose handles are still held, open or
// closed.
size_t icmp_helper_requests_for_test();

// Test hook: while set, raw sockets are refused as without administrator
// rights, so the sockets opened from now on are the helper's. Flipped
// between sweeps, never while a socket of the sweep is open.
void raw_icmp_refuse_raw_for_test(bool refuse);
bool raw_icmp_raw_refused_for_test();

} // namespace swl
