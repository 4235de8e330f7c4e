#include "platform/neighbour_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/last_error.h"
#include "platform/windows/ip_helper_tables.h"

namespace swl {

namespace {

// The state bits the Linux table carries, given for the Windows row types
// so that callers tell usable and permanent rows apart the same way.
constexpr uint16_t state_reachable = 0x02;
constexpr uint16_t state_failed = 0x20;
constexpr uint16_t state_permanent = 0x80;

neigh_row row_of(const MIB_IPNETROW& r) {
    neigh_row row{};
    row.ifindex = r.dwIndex;
    row.hw_len = std::min<uint32_t>(r.dwPhysAddrLen, hw_addr_field);
    std::memcpy(row.hw_addr, r.bPhysAddr, row.hw_len);
    row.addr = r.dwAddr;
    row.type = r.dwType;
    row.state = r.dwType == MIB_IPNET_TYPE_STATIC    ? state_permanent
                : r.dwType == MIB_IPNET_TYPE_DYNAMIC ? state_reachable
                : r.dwType == MIB_IPNET_TYPE_INVALID ? state_failed
                                                     : 0;
    return row;
}

MIB_IPNETROW system_row(const neigh_row& row, DWORD type) {
    MIB_IPNETROW r{};
    r.dwIndex = row.ifindex;
    r.dwPhysAddrLen = std::min<uint32_t>(row.hw_len, hw_addr_field);
    std::memcpy(r.bPhysAddr, row.hw_addr, r.dwPhysAddrLen);
    r.dwAddr = row.addr;
    r.dwType = type;
    return r;
}

} // namespace

bool neigh_permanent(const neigh_row& row) {
    return row.type == MIB_IPNET_TYPE_STATIC;
}

int read_neighbour_table(std::vector<neigh_row>& rows, table_session*) {
    rows.clear();
    table_block<MIB_IPNETTABLE> table = read_ip_net_table();
    if (!table)
        return -1;
    try {
        rows.reserve(table->dwNumEntries);
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            rows.push_back(row_of(table->table[i]));
    } catch (const std::bad_alloc&) {
        rows.clear();
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const neigh_row& a, const neigh_row& b) {
        if (a.ifindex != b.ifindex)
            return a.ifindex < b.ifindex;
        return ntohl(a.addr) < ntohl(b.addr);
    });
    return 0;
}

// The system answers single entries only through the whole table.
int read_neighbour_entry(uint32_t addr, uint32_t ifindex, neigh_row& row) {
    table_block<MIB_IPNETTABLE> table = read_ip_net_table();
    if (!table)
        return -1;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPNETROW& r = table->table[i];
        if (r.dwAddr == addr && r.dwIndex == ifindex) {
            row = row_of(r);
            return 0;
        }
    }
    set_last_error(ERROR_NOT_FOUND);
    return -1;
}

// The IP Helper rows keep no mark of who made an entry: rows read back with
// protocol 0 and a pin is made without its mark. Pins of this process are
// still told apart by its pin table; a pin left by a process that died looks
// like an entry of the owner's and is restored, static, after the next pin.
int create_neighbour_entry(const neigh_row& row, table_session*) {
    MIB_IPNETROW r = system_row(row, MIB_IPNET_TYPE_STATIC);
    DWORD rc = CreateIpNetEntry(&r);
    // An entry already there is replaced, as the Linux table replaces it.
    if (rc == ERROR_OBJECT_ALREADY_EXISTS)
        rc = SetIpNetEntry(&r);
    if (rc != NO_ERROR) {
        set_last_error(static_cast<int>(rc));
        return -1;
    }
    return 0;
}

int delete_neighbour_entry(const neigh_row& row, table_session*) {
    MIB_IPNETROW r = system_row(row, row.type);
    const DWORD rc = DeleteIpNetEntry(&r);
    if (rc != NO_ERROR) {
        set_last_error(static_cast<int>(rc));
        return -1;
    }
    return 0;
}

// The calls one after another: the system takes no batches.
int change_neighbour_entries(std::vector<neigh_change>& changes, std::vector<neigh_row>* table,
                             table_session*) {
    int first_error = 0;
    for (neigh_change& c : changes) {
        const int rc = c.op == neigh_change::create ? create_neighbour_entry(c.row)
                                                    : delete_neighbour_entry(c.row);
        c.error = rc == 0 ? 0 : last_error();
        if (c.error != 0 && first_error == 0)
            first_error = c.error;
    }
    if (table && read_neighbour_table(*table) != 0)
        return -1;
    if (first_error != 0) {
        set_last_error(first_error);
        return -1;
    }
    return 0;
}

// Nothing to share: each call asks the system on its own.
table_session::table_session() = default;
table_session::~table_session() = default;

} // namespace swl
