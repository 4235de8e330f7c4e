// The step after every single-device command, whatever its outcome: no
// neighbour entry for the device's address is left behind.
#pragma once

namespace swl {

// Deletes every neighbour entry for the device address; a text that does not
// convert (after its "error ret=%d" line) changes nothing.
void clear_arp_table_string(const char* device);

} // namespace swl
