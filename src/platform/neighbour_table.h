// The kernel's IPv4 neighbour table (the host ARP table): read, create a
// static entry, delete an entry.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/table_session.h"

namespace swl {

constexpr uint32_t hw_addr_field = 8; // 6 bytes of an Ethernet address, then zeros

// Row types, as the rows of the table are classified.
enum neigh_type : uint32_t {
    neigh_type_other = 1,
    neigh_type_invalid = 2, // incomplete or failed resolution
    neigh_type_dynamic = 3,
    neigh_type_static = 4, // PERMANENT (or NOARP) entry
};

struct neigh_row {
    uint32_t ifindex;
    uint32_t hw_len;                // bytes of hw_addr in use, 0 for none
    uint8_t hw_addr[hw_addr_field]; // the rest zero
    uint32_t addr;                  // IPv4, network byte order
    uint32_t type;                  // neigh_type
    uint16_t state;                 // the kernel's NUD_* bits
    uint8_t protocol;               // who made the entry, as the kernel keeps it; 0 unsaid
};

// A PERMANENT entry (not NOARP, not learnt).
bool neigh_permanent(const neigh_row& row);

// Every IPv4 neighbour on every interface in one read of the system's table
// (Linux: one netlink dump), sorted by
// interface index and then address in dotted order. 0 with rows (possibly
// none), or -1 with rows empty and the last error set.
int read_neighbour_table(std::vector<neigh_row>& rows, table_session* session = nullptr);

// The one entry for addr on ifindex, asked of the kernel directly (no dump).
// 0 with row; -1 with the last error set: ENOENT when there is no entry,
// EOPNOTSUPP from a kernel that cannot answer single-entry requests. Always
// on a connection of its own: its reply's acknowledgement is left unread.
int read_neighbour_entry(uint32_t addr, uint32_t ifindex, neigh_row& row);

// Adds, or replaces, a PERMANENT neighbour entry mapping row.addr to the first
// row.hw_len bytes of row.hw_addr on row.ifindex, marked with row.protocol
// when that is not 0 (a replaced entry keeps its mark otherwise). 0, or -1 with the last
// error set: the kernel's errno when it refused, EINVAL for a loopback or
// point-to-point interface (no per-address entries there).
int create_neighbour_entry(const neigh_row& row, table_session* session = nullptr);

// Deletes the entry for row.addr on row.ifindex, the row as read. 0, or -1
// with the last error set.
int delete_neighbour_entry(const neigh_row& row, table_session* session = nullptr);

// One change of a batch: the delete of the entry for row.addr on
// row.ifindex, or the create of row, each as delete_neighbour_entry and
// create_neighbour_entry make it. error: 0 when it was made, otherwise the
// errno of its refusal.
struct neigh_change {
    enum kind : uint8_t { remove, create };
    kind op;
    neigh_row row;
    int error;
};

// Makes the changes in their order, each taken or refused on its own (a
// refusal stops none of the others), as that many calls one after another
// would; on Linux in one request to the kernel. Then, when table is given,
// reads the whole table as it is after them, as read_neighbour_table does.
// 0 when every change was made and the table (when asked) read; otherwise
// -1 with the last error set: the read's when it failed (table then empty),
// else the first refusal's.
int change_neighbour_entries(std::vector<neigh_change>& changes, std::vector<neigh_row>* table,
                             table_session* session = nullptr);

} // namespace swl
