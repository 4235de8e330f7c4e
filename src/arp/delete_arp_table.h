// The work of dll_delete_arp_table.
#pragma once

namespace swl {

// Deletes every neighbour entry for the device address. 0; -1 when the text
// does not convert (nothing changes) or the neighbour table cannot be read or
// is empty.
int delete_arp_table(const char* device);

} // namespace swl
