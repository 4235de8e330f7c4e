// The hardware address of an IPv4 neighbour, resolving it when the kernel
// does not know it yet (the lookup behind each discovered device's MAC).
#pragma once

#include <cstdint>

namespace swl {

constexpr int hw_lookup_wait_ms = 1000; // bound on one resolution

// addr in network byte order. 0 with the six bytes in mac; -1 with mac all
// zero and the last error set when the address cannot be resolved in time.
// Only addresses on the subnet of a host interface are resolved; others
// answer at once from the system's neighbour table, or not at all. Safe from
// any thread. One address at a time: hw_address_resolver looks up many
// without blocking.
// Linux: an address of the host's own, or any on a link without ARP
// (loopback), gives that interface's address; an address is resolved by a
// netlink request (without CAP_NET_ADMIN by one empty UDP datagram to the
// discard port), and the call blocks at most about hw_lookup_wait_ms.
// Windows: the ARP table first, then SendARP on a worker thread of its own;
// the call returns after at most about hw_lookup_wait_ms, and an answer that
// comes later is dropped.
int hw_address_lookup(uint32_t addr, uint8_t mac[6]);

} // namespace swl
