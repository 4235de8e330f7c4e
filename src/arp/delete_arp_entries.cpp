#include "arp/delete_arp_entries.h"

#include "platform/last_error.h"
#include "platform/neighbour_table.h"

#include <cerrno>
#include <vector>

namespace swl {

int delete_arp_entries(uint32_t addr, table_session* session) {
    table_session own; // the read and the deletes in one run, unless the caller gave one
    if (!session)
        session = &own;
    std::vector<neigh_row> table;
    if (read_neighbour_table(table, session) != 0)
        return -1;
    if (table.empty()) {
        set_last_error(ENODATA); // the read worked and found nothing
        return -1;
    }
    std::vector<neigh_change> deletes;
    for (const neigh_row& row : table) {
        if (row.addr == addr)
            deletes.push_back({neigh_change::remove, row, 0});
    }
    if (!deletes.empty())
        // Refusals are not examined: each row is tried once.
        change_neighbour_entries(deletes, nullptr, session);
    return 0;
}

} // namespace swl
