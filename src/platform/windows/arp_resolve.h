// One neighbour's hardware address, as both lookups of this folder resolve it.
#pragma once

#include <cstdint>

namespace swl {

// From the ARP table when it holds a usable row; else, for an address on the
// subnet of a host interface, by SendARP, which blocks until the neighbour
// answers or the system gives up. true with mac; false with mac all zero and
// the last error set.
bool resolve_hw_address(uint32_t addr, uint8_t mac[6]);

// The same, holding the caller at most about wait_ms: SendARP runs on a
// worker of its own, whose answer after that is dropped (ERROR_TIMEOUT). At
// most 16 such workers are out at once; past them the call fails at once
// (ERROR_BUSY).
bool resolve_hw_address_within(uint32_t addr, uint8_t mac[6], int wait_ms);

// The table's usable row for addr alone, never asking the network.
bool hw_address_from_table(uint32_t addr, uint8_t mac[6]);

// The call that asks the network, in SendARP's shape: SendARP itself unless
// a test has put a stand-in in its place (nullptr puts SendARP back). Part of
// this folder's library only, never of what the DLL exports.
using send_arp_call = unsigned long (*)(uint32_t dest, uint32_t source, void* mac,
                                        unsigned long* length);
void set_send_arp_for_test(send_arp_call call);

} // namespace swl
