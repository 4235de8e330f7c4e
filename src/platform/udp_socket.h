// One UDP socket of the broadcast search: bound to one interface address,
// allowed to broadcast, with a receive buffer sized for a burst of answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket_handle.h"

namespace swl {

// Asked for on every search socket; the kernel doubles it for its own books.
// Enough for well over a thousand answers queued while earlier ones are
// being handed to the host.
constexpr int udp_receive_buffer_bytes = 4 << 20;

class udp_socket {
  public:
    udp_socket() = default;
    ~udp_socket();
    udp_socket(udp_socket&& other) noexcept;
    udp_socket& operator=(udp_socket&& other) noexcept;
    udp_socket(const udp_socket&) = delete;
    udp_socket& operator=(const udp_socket&) = delete;

    // A socket bound to addr (network byte order) at port 0 with SO_BROADCAST
    // on and the receive buffer raised (forced past the system cap when the
    // process may). A socket that cannot be opened or bound is not valid:
    // an unbound one would send from whichever interface routing picks.
    static udp_socket open_bound(uint32_t addr);

    bool valid() const { return fd_ != no_socket; }
    socket_handle fd() const { return fd_; }

    // Bytes sent, or -1 with the last error set.
    long send_to(const uint8_t* data, size_t size, uint32_t addr, uint16_t port);
    // One datagram into buffer. Returns the datagram's whole size, which is
    // larger than capacity when it was cut, or -1 with the last error set.
    // *source is its sender's address (network byte order).
    long receive_from(uint8_t* buffer, size_t capacity, uint32_t* source);
    // The bound local address (and port, when asked), network byte order
    // for the address: 0, or -1 with the last error set.
    int local_address(uint32_t* addr, uint16_t* port = nullptr) const;
    // The receive buffer the kernel granted (bytes), or -1.
    int receive_buffer_size() const;

  private:
    explicit udp_socket(socket_handle fd) : fd_(fd) {}
    socket_handle fd_ = no_socket;
};

} // namespace swl
