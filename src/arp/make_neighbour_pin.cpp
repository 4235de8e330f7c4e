#include "arp/make_neighbour_pin.h"

#include <algorithm>

namespace swl {

int make_neighbour_pin(const neighbour_pin_key& key, std::vector<neigh_row>& restore,
                       table_session& session) {
    restore.clear();
    std::vector<neigh_row> table;
    if (read_neighbour_table(table, &session) != 0)
        return -1;
    for (const neigh_row& row : table) {
        if (row.addr == key.addr && neigh_permanent(row) && row.protocol != neighbour_pin_mark)
            restore.push_back(row);
    }
    neigh_row pin{};
    pin.ifindex = key.ifindex;
    pin.hw_len = uint32_t(key.mac.size());
    std::copy(key.mac.begin(), key.mac.end(), pin.hw_addr); // the last two bytes stay zero
    pin.addr = key.addr;
    pin.type = neigh_type_static;
    pin.protocol = neighbour_pin_mark;
    // The pin first: a refused pin must not have cost the entries before it.
    if (create_neighbour_entry(pin, &session) != 0) {
        restore.clear();
        return -1;
    }
    // The entries on the other interfaces in one request after it, not in
    // the pin's: the kernel would delete them even when it refused the pin.
    std::vector<neigh_change> others;
    for (const neigh_row& row : table) {
        if (row.addr == key.addr && row.ifindex != key.ifindex)
            others.push_back({neigh_change::remove, row, 0});
    }
    if (!others.empty())
        change_neighbour_entries(others, nullptr, &session);
    return 0;
}

} // namespace swl
