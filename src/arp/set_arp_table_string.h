// The plain pin step: the device's address to its MAC on the named interface,
// unmarked and unshared. Commands use neighbour_pin, which adds the mark, sharing
// and restoring; this stays as the bare step and the measure neighbour_pin is held to.
#pragma once

namespace swl {

// set_arp_table, then the line
// "[set arp table string] returns %d. Last error = %d\n". 0 or -1.
int set_arp_table_string(const char* device, const char* mac, const char* iface);

} // namespace swl
