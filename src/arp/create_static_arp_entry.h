// Pins one IPv4 address to a hardware address on the interface that owns a
// given interface address.
#pragma once

#include "arp/mac_text_to_bytes.h"

#include <cstdint>

namespace swl {

// Addresses in network byte order. Finds the first interface-address row (in
// address order) equal to iface_addr; when there is one, removes every
// neighbour entry for device_addr and adds a static entry device_addr -> mac
// on that row's interface. 0 when no row matches (nothing changes) or the
// entry was made; -1 when the interface table cannot be read or is empty
// (last error ENODATA), or when the kernel refuses the new entry (the last
// error says why; loopback and point-to-point links take none).
int create_static_arp_entry(uint32_t iface_addr, const hw_addr6& mac, uint32_t device_addr);

} // namespace swl
