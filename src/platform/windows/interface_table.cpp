#include "platform/interface_table.h"

#include <algorithm>
#include <new>

#include "platform/last_error.h"
#include "platform/windows/ip_helper_tables.h"

namespace swl {

int read_interface_table(std::vector<ip_addr_row>& rows, table_session*) {
    rows.clear();
    table_block<MIB_IPADDRTABLE> table = read_ip_addr_table();
    if (!table)
        return -1;
    try {
        rows.reserve(table->dwNumEntries);
    } catch (const std::bad_alloc&) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPADDRROW& r = table->table[i];
        ip_addr_row row{r.dwAddr, r.dwIndex, r.dwMask};
        // A disconnected interface cannot send; 0.0.0.0 is skipped by every caller.
        if (r.wType & MIB_IPADDR_DISCONNECTED)
            row.addr = 0;
        rows.push_back(row);
    }
    // The system sorts by the address as a number; callers walk dotted order.
    std::stable_sort(rows.begin(), rows.end(), [](const ip_addr_row& a, const ip_addr_row& b) {
        return ntohl(a.addr) < ntohl(b.addr);
    });
    return 0;
}

} // namespace swl
