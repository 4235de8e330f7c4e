#include "arp/create_static_arp_entry.h"

#include "arp/delete_arp_entries.h"
#include "arp/find_interface_owner.h"
#include "platform/neighbour_table.h"

#include <algorithm>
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
    table_session session; // one run for the call's four table operations
    uint32_t ifindex = 0;
    if (const int owned = find_interface_owner(iface_addr, ifindex, &session); owned <= 0)
        return owned;
    delete_arp_entries(device_addr, &session);
    // Unlike the deletions, a refused creation is reported: the caller would
    // otherwise believe the address pinned.
    return create_neighbour_entry(static_row(ifindex, mac, device_addr), &session) == 0 ? 0 : -1;
}

} // namespace swl
