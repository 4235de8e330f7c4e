// The hardware addresses of many IPv4 neighbours at once, without blocking:
// each address is asked of the kernel as it is added, and the answers are
// picked up whenever the caller's wait says there is news, so a neighbour
// that is slow to answer, or never does, holds up no other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/socket_handle.h"

namespace swl {

// While a lookup is open the caller waits at most this long between calls of
// collect(), which then reads the open addresses back from the table: the
// kernel reports no change for some entries it makes (a subnet's broadcast
// address), and a burst of changes can overflow the report queue.
constexpr int hw_resolver_recheck_ms = 100;

enum class hw_lookup_state {
    known,        // the address is in mac
    pending,      // asked of the kernel; collect() hands it over once known
    unresolvable, // mac all zero, last error set
};

struct hw_resolved {
    uint32_t addr; // network byte order
    uint8_t mac[6];
};

struct resolver_state;

class hw_address_resolver {
  public:
    // Listens to the kernel's neighbour changes from here on, so nothing
    // that happens after a start() can be missed.
    hw_address_resolver();
    ~hw_address_resolver();
    hw_address_resolver(const hw_address_resolver&) = delete;
    hw_address_resolver& operator=(const hw_address_resolver&) = delete;

    // addr in network byte order. An address of the host's own, or any on a
    // link without ARP (loopback), is known at once as that interface's
    // address, and so is one the table holds usable. Only addresses on the
    // subnet of a host interface are resolved (on Linux by a netlink request,
    // or without CAP_NET_ADMIN by one empty UDP datagram to the discard port;
    // on Windows by SendARP on a worker thread); any other
    // is known from the table or unresolvable. An address already pending is
    // asked only once.
    hw_lookup_state start(uint32_t addr, uint8_t mac[6]);

    // Becomes readable when the kernel reports a neighbour change: for the
    // caller's wait. no_socket when there is no such channel; then only the recheck
    // finds answers.
    socket_handle event_fd() const;

    // Appends every pending address that is now known to `done`, once each;
    // it is pending no more. Never blocks.
    void collect(std::vector<hw_resolved>& done);

    size_t pending() const;

  private:
    std::unique_ptr<resolver_state> s_;
};

} // namespace swl
