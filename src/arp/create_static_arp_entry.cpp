#include "arp/create_static_arp_entry.h"

#include "arp/delete_arp_entries.h"
#include "platform/interface_table.h"
#include "platform/last_error.h"
#include "platform/neighbour_table.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace swl {

namespace {

neigh_row static_row(uint32_t ifindex, const hw_addr6& mac, uint32_t device_addr) {
    neigh_row row{};
    row.ifindex = ifindex;
    row.hw_len = uint32_t(mac.size());
    std::copy(mac.begin(), mac.end(), row.hw_addr); // the last two bytes stay zero
    row.addr = device_addr;
    row.type = neigh_type_static;
    return row;
}

} // namespace

int create_static_arp_entry(uint32_t iface_addr, const hw_addr6& mac, uint32_t device_addr) {
    const table_session session; // one connection for the call's four table operations
    std::vector<ip_addr_row> table;
    if (read_interface_table(table) != 0)
        return -1;
    if (table.empty()) {
        set_last_error(ENODATA); // the read worked and found nothing
        return -1;
    }
    auto owner = std::find_if(table.begin(), table.end(),
                              [&](const ip_addr_row& r) { return r.addr == iface_addr; });
    if (owner == table.end())
        return 0;
    delete_arp_entries(device_addr);
    // Unlike the deletions, a refused creation is reported: the caller would
    // otherwise believe the address pinned.
    return create_neighbour_entry(static_row(owner->ifindex, mac, device_addr)) == 0 ? 0 : -1;
}

} // namespace swl
