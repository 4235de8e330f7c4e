// The work of dll_set_arp_table: one static neighbour entry for a device.
#pragma once

namespace swl {

// Converts the device and interface address texts (each one that does not
// convert logs its "error ret=%d" line), then pins device -> MAC on the
// interface that owns the interface address (create_static_arp_entry).
// -1 and no change when the interface address is 0.0.0.0 or either address
// text does not convert; otherwise create_static_arp_entry's result (0 also
// when no host interface owns the interface address; nothing changes then).
int set_arp_table(const char* device, const char* mac, const char* iface);

} // namespace swl
