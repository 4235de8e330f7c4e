// The plain clear step: no neighbour entry for the device's address is left
// behind, whatever was there before. Commands use neighbour_pin, whose clear brings
// back an administrator's PERMANENT entries and runs only for a pin it made.
#pragma once

namespace swl {

// Deletes every neighbour entry for the device address; a text that does not
// convert (after its "error ret=%d" line) changes nothing.
void clear_arp_table_string(const char* device);

} // namespace swl
