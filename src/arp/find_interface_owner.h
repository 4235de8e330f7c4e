// Which host interface holds an IPv4 address: the interface a pin or a
// static entry for a device on that interface's link is made on.
#pragma once

#include <cstdint>

#include "platform/table_session.h"

namespace swl {

// The interface that owns iface_addr (network byte order): 1 with ifindex,
// 0 for none, -1 with the last error set when the interface table cannot be
// read or is empty (ENODATA). The table is read in session, or in a session
// of the call's own when none is given.
int find_interface_owner(uint32_t iface_addr, uint32_t& ifindex, table_session* session = nullptr);

} // namespace swl
