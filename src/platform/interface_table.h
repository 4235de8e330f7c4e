// The host's IPv4 interface addresses, read from the kernel.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/table_session.h"

namespace swl {

struct ip_addr_row {
    uint32_t addr; // network byte order; 0.0.0.0 while the interface is down
    uint32_t ifindex;
    uint32_t mask; // network byte order
};

// Reads every IPv4 address of every interface in one read of the system's
// table (Linux: one netlink dump, each row's up/down state by ioctl), sorted
// by address in dotted order.
// 0 with rows (possibly none), or -1 with rows empty and the last error set:
// a dump that the kernel reports as changed while it was read counts as a
// failure, so no caller walks a half-read table.
int read_interface_table(std::vector<ip_addr_row>& rows, table_session* session = nullptr);

} // namespace swl
