#include "arp/clear_neighbour_pin.h"

namespace swl {

void clear_neighbour_pin(uint32_t addr, uint32_t ifindex, const std::vector<neigh_row>& restore,
                         table_session& session) {
    // The pin goes in the same request as the table read that finds what
    // else is left for the address, so the read sees the table after it.
    neigh_change pin{neigh_change::remove, {}, 0};
    pin.row.ifindex = ifindex;
    pin.row.addr = addr;
    std::vector<neigh_change> first{pin};
    std::vector<neigh_row> table;
    // A table not read leaves the pin's delete alone.
    change_neighbour_entries(first, &table, &session);
    // Every other entry for the address, then the restores: a restore on an
    // interface whose entry was deleted comes after that delete, since a
    // replace without a protocol would keep the old entry's mark.
    std::vector<neigh_change> rest;
    for (const neigh_row& row : table) {
        if (row.addr == addr)
            rest.push_back({neigh_change::remove, row, 0});
    }
    for (const neigh_row& row : restore)
        rest.push_back({neigh_change::create, row, 0});
    if (!rest.empty())
        change_neighbour_entries(rest, nullptr, &session);
}

} // namespace swl
