#include "arp/make_arp_pin.h"

namespace swl {

void clear_arp_pin(uint32_t addr, uint32_t ifindex, const std::vector<neigh_row>& restore) {
    std::vector<neigh_row> table;
    if (read_neighbour_table(table) == 0) {
        for (const neigh_row& row : table) {
            if (row.addr == addr)
                delete_neighbour_entry(row);
        }
    } else {
        neigh_row pin{};
        pin.ifindex = ifindex;
        pin.addr = addr;
        delete_neighbour_entry(pin);
    }
    for (const neigh_row& row : restore)
        create_neighbour_entry(row);
}

} // namespace swl
