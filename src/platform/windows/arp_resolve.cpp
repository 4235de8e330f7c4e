/*
 * Finds the hardware address of one IPv4 neighbour, first in the system's ARP table and only then
 * by asking the network. Since SendARP blocks, a request goes out only for an address that shares
 * a subnet with a row of the host's address table. No state is kept between calls.
 */
#include "platform/windows/arp_resolve.h"

#include <cstring>

#include "platform/last_error.h"
#include "platform/windows/ip_helper_tables.h"

namespace swl {

namespace {

bool on_host_subnet(uint32_t addr) {
    table_block<MIB_IPADDRTABLE> table = read_ip_addr_table();
    if (!table)
        return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPADDRROW& r = table->table[i];
        if (r.dwAddr != 0 && r.dwMask != 0 && (r.dwAddr & r.dwMask) == (addr & r.dwMask))
            return true;
    }
    return false;
}

} // namespace

bool hw_address_from_table(uint32_t addr, uint8_t mac[6]) {
    table_block<MIB_IPNETTABLE> table = read_ip_net_table();
    if (!table)
        return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPNETROW& r = table->table[i];
        if (r.dwAddr == addr && r.dwPhysAddrLen == 6 &&
            (r.dwType == MIB_IPNET_TYPE_DYNAMIC || r.dwType == MIB_IPNET_TYPE_STATIC)) {
            std::memcpy(mac, r.bPhysAddr, 6);
            return true;
        }
    }
    return false;
}

bool resolve_hw_address(uint32_t addr, uint8_t mac[6]) {
    // The table lookup writes mac only on success, so clearing it first keeps it zero on each
    // failing path.
    std::memset(mac, 0, 6);
    if (hw_address_from_table(addr, mac))
        return true;
    if (!on_host_subnet(addr)) {
        set_last_error(ERROR_NOT_FOUND);
        return false;
    }
    ULONG buffer[2] = {};
    ULONG length = 6;
    const DWORD rc = SendARP(addr, 0, buffer, &length);
    if (rc != NO_ERROR || length != 6) {
        set_last_error(rc != NO_ERROR ? static_cast<int>(rc) : ERROR_BAD_LENGTH);
        return false;
    }
    std::memcpy(mac, buffer, 6);
    return true;
}

} // namespace swl
