#include "platform/windows/ip_helper_tables.h"

#include <cstdlib>

#include "platform/last_error.h"

namespace swl {

void free_block::operator()(void* p) const {
    std::free(p);
}

namespace {

// A table may grow between the sizing query and the read; a few tries with
// the new size before giving up.
template <typename T, typename Read> table_block<T> read_sized(Read read) {
    ULONG size = 0;
    DWORD rc = read(nullptr, &size);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (rc != ERROR_INSUFFICIENT_BUFFER && rc != NO_ERROR)
            break;
        if (size < sizeof(T))
            size = sizeof(T); // an empty table still has its count
        table_block<T> table(static_cast<T*>(std::calloc(1, size)));
        if (!table) {
            set_last_error(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        rc = read(table.get(), &size);
        if (rc == NO_ERROR)
            return table;
        // An empty table answers "no data" instead of a count of zero.
        if (rc == ERROR_NO_DATA)
            return table;
    }
    set_last_error(static_cast<int>(rc));
    return nullptr;
}

} // namespace

table_block<MIB_IPADDRTABLE> read_ip_addr_table() {
    return read_sized<MIB_IPADDRTABLE>(
        [](MIB_IPADDRTABLE* t, ULONG* size) { return GetIpAddrTable(t, size, TRUE); });
}

table_block<MIB_IPNETTABLE> read_ip_net_table() {
    return read_sized<MIB_IPNETTABLE>(
        [](MIB_IPNETTABLE* t, ULONG* size) { return GetIpNetTable(t, size, TRUE); });
}

} // namespace swl
