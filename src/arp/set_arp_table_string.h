// The step before every single-device command: pin the device's address to
// its MAC on the named interface. Best effort; callers ignore the result.
#pragma once

namespace swl {

// set_arp_table, then the line
// "[set arp table string] returns %d. Last error = %d\n". 0 or -1.
int set_arp_table_string(const char* device, const char* mac, const char* iface);

} // namespace swl
