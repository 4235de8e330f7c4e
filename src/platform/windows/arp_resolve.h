// One neighbour's hardware address, as both lookups of this folder resolve it.
#pragma once

#include <cstdint>

namespace swl {

// From the ARP table when it holds a usable row; else, for an address on the
// subnet of a host interface, by SendARP, which blocks until the neighbour
// answers or the system gives up. true with mac; false with mac all zero and
// the last error set.
bool resolve_hw_address(uint32_t addr, uint8_t mac[6]);

// The table's usable row for addr alone, never asking the network.
bool hw_address_from_table(uint32_t addr, uint8_t mac[6]);

} // namespace swl
