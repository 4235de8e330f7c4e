#include "arp/delete_arp_entries.h"

#include "platform/neighbour_table.h"

#include <vector>

namespace swl {

int delete_arp_entries(uint32_t addr) {
    std::vector<neigh_row> table;
    if (read_neighbour_table(table) != 0 || table.empty())
        return -1;
    for (const neigh_row& row : table) {
        if (row.addr == addr)
            delete_neighbour_entry(row);
    }
    return 0;
}

} // namespace swl
