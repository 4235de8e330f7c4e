// The sweep's echo requests through the ICMP helper API (IcmpSendEcho2 with
// an event) where a raw socket is refused, as it is without administrator
// rights. Each request still has a socket of its own for the sweep's wait:
// a loopback UDP socket into which the reply arrives as a raw socket would
// give it (IPv4 header, then the echo reply to the request sent), so the
// sweep keeps every rule of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket_handle.h"

namespace swl {

// A socket of the helper's, or no_socket with the last error set.
socket_handle icmp_helper_open();
// true when fd is one of the helper's.
bool icmp_helper_owns(socket_handle fd);
int icmp_helper_connect(socket_handle fd, uint32_t addr);
// The address fd is connected to; 0 before that, or for another socket.
uint32_t icmp_helper_peer(socket_handle fd);
// Sends the echo request's payload to the connected address; its reply, if
// one comes, is written to the socket. data is the whole ICMP request.
long icmp_helper_send(socket_handle fd, const uint8_t* data, size_t size);
long icmp_helper_receive(socket_handle fd, uint8_t* buffer, size_t capacity, uint32_t* source);
void icmp_helper_close(socket_handle fd);

// Test hook: while set, raw sockets are refused as without administrator
// rights, so the sweep goes through the helper.
void raw_icmp_refuse_raw_for_test(bool refuse);
bool raw_icmp_raw_refused_for_test();

} // namespace swl
