#include "arp/find_interface_owner.h"

#include "platform/interface_table.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace swl {

int find_interface_owner(uint32_t iface_addr, uint32_t& ifindex, table_session* session) {
    std::vector<ip_addr_row> table;
    if (read_interface_table(table, session) != 0)
        return -1;
    if (table.empty()) {
        set_last_error(ENODATA); // the read worked and found nothing
        return -1;
    }
    auto owner = std::find_if(table.begin(), table.end(),
                              [&](const ip_addr_row& r) { return r.addr == iface_addr; });
    if (owner == table.end())
        return 0;
    ifindex = owner->ifindex;
    return 1;
}

} // namespace swl
